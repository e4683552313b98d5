# Hand tracking: posture classifier, webcam backend, hand-landmark detector.
# The classifier needs no OpenCV and stays in flurbeam_core; the detector and
# the webcam backend go into flurbeam_hands (see hand_detector_runtime.cmake).
# Debian's OpenCV ships no CMake package config, so it is linked by name; its
# headers are marked as system headers because they warn under C++20.
if(NOT TARGET flurbeam_opencv)
  add_library(flurbeam_opencv INTERFACE)
  target_include_directories(flurbeam_opencv SYSTEM INTERFACE /usr/include/opencv4)
  target_link_libraries(flurbeam_opencv INTERFACE opencv_videoio opencv_imgcodecs opencv_imgproc opencv_core)
endif()
if(NOT TARGET flurbeam_hands)
  add_library(flurbeam_hands STATIC)
  target_link_libraries(flurbeam_hands PUBLIC flurbeam_core)
  target_link_libraries(app PRIVATE flurbeam_hands)
endif()

target_sources(flurbeam_core PRIVATE
  models/hand_landmark.h
  models/hand_posture.h
  models/air_gesture_action.h
  models/air_gesture_frame.h
  services/air_gesture_classifier.h
  services/air_gesture_classifier.cpp
  services/private_folder.h
  services/private_folder.cpp)

target_link_libraries(flurbeam_hands PUBLIC flurbeam_opencv)
target_sources(flurbeam_hands PRIVATE
  services/hand_detector/palm_decoding.h
  services/hand_detector/palm_decoding.cpp
  services/hand_detector/hand_rect.h
  services/hand_detector/hand_rect.cpp
  services/hand_detector/hand_landmark_detector.h
  services/hand_detector/hand_landmark_detector.cpp)

target_sources(flurbeam_hands PRIVATE
  services/camera_source.h
  services/camera_source.cpp
  services/windows_air_gesture_backend_task.h
  services/windows_air_gesture_backend.h
  services/windows_air_gesture_backend.cpp
  services/air_gesture_service.h
  services/air_gesture_service.cpp)

# The two hand models travel in the data folder beside the module, with their
# licence notice; the backend reads them from there.
set(_hand_models_out "${FLURBEAM_DATA_DIR}/models")
set(_hand_models_files "${_hand_models_out}/NOTICE.txt")
add_custom_command(OUTPUT "${_hand_models_out}/NOTICE.txt"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          "${CMAKE_CURRENT_SOURCE_DIR}/services/hand_detector/hand_models_notice.txt" "${_hand_models_out}/NOTICE.txt"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/services/hand_detector/hand_models_notice.txt")
foreach(_model hand_landmark_full.tflite palm_detection_full.tflite)
  if(EXISTS "${FLURBEAM_ASSETS_DIR}/models/${_model}")
    add_custom_command(OUTPUT "${_hand_models_out}/${_model}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FLURBEAM_ASSETS_DIR}/models/${_model}" "${_hand_models_out}/${_model}"
      DEPENDS "${FLURBEAM_ASSETS_DIR}/models/${_model}")
    list(APPEND _hand_models_files "${_hand_models_out}/${_model}")
  else()
    message(WARNING "${_model} is not fetched yet (scripts/setup.sh); air gestures will not start")
  endif()
endforeach()
add_custom_target(hand_models ALL DEPENDS ${_hand_models_files})

# The module's View & Grab: the service on the runner's channel, switched by the tray.
target_sources(app PRIVATE services/view_and_grab_setup.h services/view_and_grab_setup.cpp)
