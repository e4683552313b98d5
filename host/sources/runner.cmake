# The runner's entry and host window.
target_sources(flurbeam PRIVATE main.cpp win32_window.cpp win32_window.h host_window.cpp host_window.h
                                runner_arguments.cpp runner_arguments.h)
if(WIN32)
  # A GUI program with its manifest (DPI awareness, no elevation, Windows 10).
  set_target_properties(flurbeam PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(flurbeam PRIVATE flurbeam.manifest)
  target_link_libraries(flurbeam PRIVATE dwmapi ole32 shell32)
endif()
