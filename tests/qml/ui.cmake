# The UI kit's gallery, rendered from app.so under Xvfb.
flurbeam_add_test(NAME test_kit_gallery_render SOURCES qml/test_kit_gallery_render.cpp
                  LIBS Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 120)
add_dependencies(test_kit_gallery_render app)
flurbeam_add_test(NAME test_kit_components SOURCES qml/test_kit_components.cpp
                  LIBS Qt6::Quick LABELS qml TIMEOUT 60)
add_dependencies(test_kit_components app)
