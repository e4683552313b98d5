# The screens' decisions, without a window, and the screens themselves from app.so.
flurbeam_add_test(NAME test_transfer_summary SOURCES app/screens/test_transfer_summary.cpp LIBS flurbeam_screens)
flurbeam_add_test(NAME test_screens_qml SOURCES app/screens/test_screens_qml.cpp
                  LIBS flurbeam_screens flurbeam_screensplugin flurbeam_ui flurbeam_uiplugin Qt6::Quick
                  LABELS qml TIMEOUT 120)
flurbeam_add_test(NAME test_screens_render SOURCES app/screens/test_screens_render.cpp
                  LIBS flurbeam_screens flurbeam_screensplugin flurbeam_ui flurbeam_uiplugin Qt6::Quick Qt6::Widgets
                  LABELS render TIMEOUT 180)
target_compile_definitions(test_screens_render PRIVATE
                           FLURBEAM_RENDER_OUT="${CMAKE_BINARY_DIR}/tests/screens_render")
set_tests_properties(test_screens_render PROPERTIES RESOURCE_LOCK xvfb_run)
