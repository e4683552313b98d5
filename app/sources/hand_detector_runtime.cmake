# The model runtime of the hand detector: our .tflite reader and the XNNPACK
# graph built from it. Hand tracking lives in flurbeam_hands, apart from
# flurbeam_core, so the programs that need no camera (flurbeam-peer) load
# neither OpenCV nor XNNPACK.
if(NOT TARGET flurbeam_hands)
  add_library(flurbeam_hands STATIC)
  target_link_libraries(flurbeam_hands PUBLIC flurbeam_core)
  target_link_libraries(app PRIVATE flurbeam_hands)
endif()
target_sources(flurbeam_hands PRIVATE services/hand_detector/tflite_interpreter.h
                                      services/hand_detector/tflite_interpreter.cpp
                                      services/hand_detector/tflite_model.h
                                      services/hand_detector/tflite_model.cpp)
target_link_libraries(flurbeam_hands PUBLIC XNNPACK pthreadpool)
