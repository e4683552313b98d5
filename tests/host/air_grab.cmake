# The air-grab channel against real X servers with a window manager: one
# 1280 x 800 monitor, and two monitors of different sizes (Xinerama).
# Each test starts its own servers through -displayfd and needs no turn.
flurbeam_add_test(NAME test_air_grab_bridge SOURCES host/test_air_grab_bridge.cpp
                  LIBS flurbeam_air_grab Qt6::Widgets LABELS render TIMEOUT 180)
add_test(NAME test_air_grab_bridge_two_monitors COMMAND test_air_grab_bridge)
set_tests_properties(test_air_grab_bridge_two_monitors PROPERTIES LABELS render TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "FLURBEAM_GRAB_LAYOUT=dual;QT_QPA_PLATFORM=xcb")
flurbeam_add_test(NAME test_screen_capture_unavailable SOURCES host/test_screen_capture_unavailable.cpp
                  LIBS flurbeam_air_grab Qt6::Widgets)
