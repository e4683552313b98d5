flurbeam_add_test(NAME test_air_gesture_classifier
  SOURCES app/services/test_air_gesture_classifier.cpp LIBS flurbeam_core)
flurbeam_add_test(NAME test_hand_geometry
  SOURCES app/services/hand_detector/test_hand_geometry.cpp LIBS flurbeam_hands)
flurbeam_add_test(NAME test_windows_air_gesture_backend
  SOURCES app/services/test_windows_air_gesture_backend.cpp LIBS flurbeam_hands)
flurbeam_add_test(NAME test_hand_landmark_detector
  SOURCES app/services/hand_detector/test_hand_landmark_detector.cpp LIBS flurbeam_hands)
