# The loader's own sources are compiled into the target so the sanitizers see
# every read it makes.
flurbeam_add_fuzzer(NAME tflite_model_fuzzer
                    SOURCES "${CMAKE_CURRENT_LIST_DIR}/tflite_model_fuzzer.cpp"
                            "${CMAKE_SOURCE_DIR}/app/services/hand_detector/tflite_interpreter.cpp"
                            "${CMAKE_SOURCE_DIR}/app/services/hand_detector/tflite_model.cpp"
                    LIBS Qt6::Core XNNPACK pthreadpool)
target_include_directories(tflite_model_fuzzer PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/app")
