target_sources(flurbeam_core PRIVATE services/hand_detector/tflite_interpreter.h
                                     services/hand_detector/tflite_interpreter_stub.cpp)
