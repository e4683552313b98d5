# The model runtime of the hand detector: our .tflite reader and the XNNPACK
# graph built from it.
target_sources(flurbeam_core PRIVATE services/hand_detector/tflite_interpreter.h
                                     services/hand_detector/tflite_interpreter.cpp
                                     services/hand_detector/tflite_model.h
                                     services/hand_detector/tflite_model.cpp)
target_link_libraries(flurbeam_core PRIVATE XNNPACK pthreadpool)
