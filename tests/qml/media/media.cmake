# The media viewer and thumbnails, with their QML modules linked into each test.
flurbeam_add_test(NAME test_media_viewer SOURCES qml/media/test_media_viewer.cpp
                  LIBS flurbeam_media_uiplugin flurbeam_media_ui flurbeam_uiplugin flurbeam_ui Qt6::Quick
                  LABELS qml TIMEOUT 60)
flurbeam_add_test(NAME test_media_thumbnail_view SOURCES qml/media/test_media_thumbnail_view.cpp
                  LIBS flurbeam_media_uiplugin flurbeam_media_ui flurbeam_uiplugin flurbeam_ui flurbeam_video_still
                       Qt6::Quick LABELS qml TIMEOUT 120)
add_dependencies(test_media_thumbnail_view flurbeam-video-thumb)
