# The UI kit's gallery, rendered from app.so under Xvfb.
flurbeam_add_test(NAME test_kit_gallery_render SOURCES qml/test_kit_gallery_render.cpp
                  LIBS Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 120)
add_dependencies(test_kit_gallery_render app)
flurbeam_add_test(NAME test_kit_components SOURCES qml/test_kit_components.cpp
                  LIBS Qt6::Quick LABELS qml TIMEOUT 60)
add_dependencies(test_kit_components app)

# Tests started through xvfb-run -a take turns: it picks the first display
# without a lock file in /tmp (shared by the namespaced test too), so two
# started at the same moment can pick the same one and one X server then
# fails to start. The runner's test asks Xvfb -displayfd for a free display
# and needs no turn; all of them wait for window and tray state by the clock.
set_tests_properties(test_app_window_tray test_tray_menu test_kit_gallery_render
                     PROPERTIES RESOURCE_LOCK xvfb_run)
