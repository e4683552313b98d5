flurbeam_add_test(NAME test_air_gesture_classifier
  SOURCES app/services/test_air_gesture_classifier.cpp LIBS flurbeam_core)
