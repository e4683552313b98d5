# Discovery latency between two network namespaces (needs root):
#   <build>/bench/bench_discovery_latency [RUNS]   (default 30 runs)
add_executable(bench_discovery_latency ${CMAKE_CURRENT_LIST_DIR}/discovery_latency.cpp)
set_target_properties(bench_discovery_latency PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_link_libraries(bench_discovery_latency PRIVATE Qt6::Core)
target_include_directories(bench_discovery_latency PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(bench_discovery_latency PRIVATE
  FLURBEAM_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" FLURBEAM_DEFAULT_BIN_DIR="${FLURBEAM_BIN_DIR}")
add_dependencies(bench_discovery_latency flurbeam-peer)
