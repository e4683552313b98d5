# The edge portal's and the viewer's components rendered from app.so under Xvfb.
flurbeam_add_test(NAME test_portal_render SOURCES qml/portal/test_portal_render.cpp
                  LIBS Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 180)
add_dependencies(test_portal_render app)
set_tests_properties(test_portal_render PROPERTIES RESOURCE_LOCK xvfb_run)
flurbeam_add_test(NAME test_portal_drags SOURCES qml/portal/test_portal_drags.cpp LIBS Qt6::Quick LABELS qml
                  TIMEOUT 60)
add_dependencies(test_portal_drags app)
