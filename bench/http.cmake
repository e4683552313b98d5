# The transfer benchmark (transfer_bench.sh) and its plain-TCP baseline.
add_executable(flurbeam-tcp-baseline ${CMAKE_CURRENT_LIST_DIR}/tcp_baseline.cpp)
set_target_properties(flurbeam-tcp-baseline PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${FLURBEAM_BIN_DIR}")
