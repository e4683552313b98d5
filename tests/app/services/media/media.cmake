# Video stills through the helper program, with generated test videos.
flurbeam_add_test(NAME test_media_thumbnail_service SOURCES app/services/media/test_media_thumbnail_service.cpp
                  LIBS flurbeam_media flurbeam_video_still Qt6::Gui TIMEOUT 180)
target_include_directories(test_media_thumbnail_service PRIVATE "${CMAKE_SOURCE_DIR}/tests/app/services")
add_dependencies(test_media_thumbnail_service flurbeam-video-thumb)
