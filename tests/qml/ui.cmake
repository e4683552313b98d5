# The UI kit's gallery, rendered from app.so under Xvfb.
flurbeam_add_test(NAME test_kit_gallery_render SOURCES qml/test_kit_gallery_render.cpp
                  LIBS Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 120)
add_dependencies(test_kit_gallery_render app)
flurbeam_add_test(NAME test_kit_components SOURCES qml/test_kit_components.cpp
                  LIBS Qt6::Quick LABELS qml TIMEOUT 60)
add_dependencies(test_kit_components app)

# The tests with an X server need neither a lock nor a run of their own: each
# starts its own server (xvfb-run -a moves on from a display in use, Xvfb
# -displayfd picks a free one, and the namespaced one has its own abstract
# sockets), and they wait for window and tray state by the clock.
