find_package(PkgConfig REQUIRED)
pkg_check_modules(FLURBEAM_XCB REQUIRED IMPORTED_TARGET xcb)
flurbeam_add_test(NAME test_app_window_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_app_window_tray.cpp
                  LIBS Qt6::Widgets PkgConfig::FLURBEAM_XCB LABELS integration TIMEOUT 120)
add_dependencies(test_app_window_tray flurbeam app)
target_compile_definitions(test_app_window_tray PRIVATE
  FLURBEAM_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}" FLURBEAM_BIN_DIR_DEFAULT="${FLURBEAM_BIN_DIR}")
