# The air-grab channel: the bridge, the screen capture (X11) and the grab
# toast. A static library, so the tests drive the real bridge in-process.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FLURBEAM_XCB_GRAB REQUIRED IMPORTED_TARGET xcb xcb-xinerama)
set(_grab "${CMAKE_SOURCE_DIR}/host")
add_library(flurbeam_air_grab STATIC
  ${_grab}/air_grab_bridge.h ${_grab}/air_grab_bridge.cpp
  ${_grab}/platform/screen_capture.h ${_grab}/platform/screen_capture.cpp
  ${_grab}/platform/x11_screen_capture.h ${_grab}/platform/x11_screen_capture.cpp
  ${_grab}/platform/grab_toast.h
  ${_grab}/platform/qt_grab_toast.h ${_grab}/platform/qt_grab_toast.cpp)
set_target_properties(flurbeam_air_grab PROPERTIES AUTOMOC ON)
target_include_directories(flurbeam_air_grab PUBLIC "${CMAKE_SOURCE_DIR}" "${_grab}")
target_link_libraries(flurbeam_air_grab PUBLIC flurbeam_engine Qt6::Core Qt6::Gui Qt6::Widgets
                      PkgConfig::FLURBEAM_XCB_GRAB)
target_link_libraries(flurbeam PRIVATE flurbeam_air_grab)
