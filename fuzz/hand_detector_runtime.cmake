flurbeam_add_fuzzer(NAME tflite_model_fuzzer
                    SOURCES "${CMAKE_CURRENT_LIST_DIR}/tflite_model_fuzzer.cpp"
                    LIBS flurbeam_core)
