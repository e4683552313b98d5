# The runner's window rules, and the runner started for real with test modules.
flurbeam_add_test(NAME test_host_window
  SOURCES host/test_host_window.cpp ../host/win32_window.cpp ../host/runner_arguments.cpp
  LIBS Qt6::Gui Qt6::Quick)
target_include_directories(test_host_window PRIVATE "${CMAKE_SOURCE_DIR}/host")

# Stand-ins for data/app.so: one that records what the runner gave it, and one
# without the entry point.
foreach(_module flurbeam_fake_app flurbeam_no_entry_app)
  add_library(${_module} MODULE)
  set_target_properties(${_module} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/host")
  target_link_libraries(${_module} PRIVATE flurbeam_engine Qt6::Gui Qt6::Qml Qt6::Quick)
endforeach()
target_sources(flurbeam_fake_app PRIVATE host/fake_app_module.cpp)
target_sources(flurbeam_no_entry_app PRIVATE host/no_entry_module.cpp)

find_package(PkgConfig REQUIRED)
pkg_check_modules(FLURBEAM_XCB REQUIRED IMPORTED_TARGET xcb)
flurbeam_add_test(NAME test_runner SOURCES host/test_runner.cpp LIBS PkgConfig::FLURBEAM_XCB LABELS render TIMEOUT 180)
target_compile_definitions(test_runner PRIVATE
  "FLURBEAM_RUNNER=\"$<TARGET_FILE:flurbeam>\""
  "FAKE_APP_MODULE=\"$<TARGET_FILE:flurbeam_fake_app>\""
  "NO_ENTRY_MODULE=\"$<TARGET_FILE:flurbeam_no_entry_app>\"")
target_include_directories(test_runner PRIVATE "${CMAKE_SOURCE_DIR}")
add_dependencies(test_runner flurbeam flurbeam_fake_app flurbeam_no_entry_app)
