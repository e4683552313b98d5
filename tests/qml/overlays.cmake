# The kit's snack-bar host and sheet/dialog opener, from app.so.
flurbeam_add_test(NAME test_overlays SOURCES qml/test_overlays.cpp LIBS Qt6::Quick LABELS qml TIMEOUT 60)
add_dependencies(test_overlays app)
