# The UI kit's gallery, rendered from app.so under Xvfb.
flurbeam_add_test(NAME test_kit_gallery_render SOURCES qml/test_kit_gallery_render.cpp
                  LIBS Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 120)
add_dependencies(test_kit_gallery_render app)
flurbeam_add_test(NAME test_kit_components SOURCES qml/test_kit_components.cpp
                  LIBS Qt6::Quick LABELS qml TIMEOUT 60)
add_dependencies(test_kit_components app)

# Tests that start an X server take turns: xvfb-run -a (and Xvfb -displayfd
# beside it) can hand two tests started at once the same display, and then one
# test's tray host or windows show up in the other's.
set_tests_properties(test_app_window_tray test_tray_menu test_kit_gallery_render test_runner
                     PROPERTIES RESOURCE_LOCK xvfb_run)
# The real program's window and tray checks time window-manager round trips;
# they run alone so a loaded ctest cannot starve them.
set_tests_properties(test_app_window_tray PROPERTIES RUN_SERIAL TRUE)
