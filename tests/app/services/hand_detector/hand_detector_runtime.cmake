# The model runtime: its own tests, and the comparison with the TensorFlow Lite
# C library (test only; built when set-up has fetched its headers).
set(_oracle_inc "${FLURBEAM_ASSETS_DIR}/oracle/include")
if(EXISTS "${_oracle_inc}/tensorflow/lite/c/c_api.h")
  add_library(flurbeam_tflite_oracle STATIC "${CMAKE_CURRENT_LIST_DIR}/tflite_oracle.cpp")
  target_include_directories(flurbeam_tflite_oracle PUBLIC "${CMAKE_CURRENT_LIST_DIR}" PRIVATE "${_oracle_inc}")
  target_link_libraries(flurbeam_tflite_oracle PUBLIC Qt6::Core ${CMAKE_DL_LIBS})
  flurbeam_add_test(NAME tflite_oracle_test
                    SOURCES "${CMAKE_CURRENT_LIST_DIR}/tflite_oracle_test.cpp"
                    LIBS flurbeam_hands flurbeam_tflite_oracle)
else()
  message(STATUS "TensorFlow Lite oracle not fetched: tflite_oracle_test left out")
endif()

flurbeam_add_test(NAME tflite_interpreter_test
                  SOURCES "${CMAKE_CURRENT_LIST_DIR}/tflite_interpreter_test.cpp"
                  LIBS flurbeam_hands)
