# Hand pipeline timings: palm + landmarks and tracking only, on a drawn hand.
add_executable(hand_pipeline_bench "${CMAKE_CURRENT_LIST_DIR}/hand_pipeline_bench.cpp")
set_target_properties(hand_pipeline_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
target_include_directories(hand_pipeline_bench PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(hand_pipeline_bench PRIVATE flurbeam_hands)
target_compile_definitions(hand_pipeline_bench PRIVATE "FLURBEAM_BENCH_ASSETS=\"${FLURBEAM_ASSETS_DIR}\"")
