# Model runtime timings (ours and the TensorFlow Lite oracle); needs the oracle
# fetched by set-up.
if(TARGET flurbeam_tflite_oracle)
  add_executable(tflite_runtime_bench "${CMAKE_CURRENT_LIST_DIR}/tflite_runtime_bench.cpp")
  set_target_properties(tflite_runtime_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(tflite_runtime_bench PRIVATE flurbeam_hands flurbeam_tflite_oracle)
  target_compile_definitions(tflite_runtime_bench PRIVATE "FLURBEAM_BENCH_ASSETS=\"${FLURBEAM_ASSETS_DIR}\"")
endif()
