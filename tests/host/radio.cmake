# Tests of the runner's radio links.
flurbeam_add_test(NAME test_radio_wire_formats SOURCES host/test_radio_wire_formats.cpp
                  LIBS flurbeam_radio Qt6::Network)
flurbeam_add_test(NAME test_direct_link_manager SOURCES host/test_direct_link_manager.cpp host/radio_test_support.h
                  LIBS flurbeam_radio Qt6::Network)
flurbeam_add_test(NAME test_platform_task_queue SOURCES host/test_platform_task_queue.cpp LIBS flurbeam_radio)
flurbeam_add_test(NAME test_direct_p2p_bridge SOURCES host/test_direct_p2p_bridge.cpp host/radio_test_support.h
                  LIBS flurbeam_radio Qt6::Network)

# Two runner processes sharing one simulated medium (loopback only).
add_executable(radio_node host/radio_node.cpp host/radio_channel_driver.cpp host/radio_channel_driver.h)
set_target_properties(radio_node PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
target_link_libraries(radio_node PRIVATE flurbeam_radio)
flurbeam_add_test(NAME test_radio_two_runners SOURCES host/test_radio_two_runners.cpp LIBS Qt6::Network TIMEOUT 180)
target_compile_definitions(test_radio_two_runners PRIVATE RADIO_NODE_PATH="$<TARGET_FILE:radio_node>")
add_dependencies(test_radio_two_runners radio_node)

# The threaded tests again under ThreadSanitizer, in a build tree of their own.
if(NOT FLURBEAM_TSAN AND NOT FLURBEAM_FUZZ)
  add_test(NAME radio_tsan COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run_radio_tsan.sh" "${CMAKE_SOURCE_DIR}"
                                   "${CMAKE_BINARY_DIR}/build-tsan" "${FLURBEAM_ASSETS_DIR}")
  set_tests_properties(radio_tsan PROPERTIES LABELS tsan TIMEOUT 1800)
endif()

# The real runner twice on one simulated medium, with a module that drives the channel.
add_library(flurbeam_radio_driver_app MODULE host/radio_driver_module.cpp host/radio_channel_driver.cpp)
set_target_properties(flurbeam_radio_driver_app PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/host")
target_link_libraries(flurbeam_radio_driver_app PRIVATE flurbeam_engine Qt6::Core)
target_include_directories(flurbeam_radio_driver_app PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_DIR}")
flurbeam_add_test(NAME test_radio_runners_end_to_end SOURCES host/test_radio_runners_end_to_end.cpp
                  LIBS Qt6::Network TIMEOUT 180)
target_compile_definitions(test_radio_runners_end_to_end PRIVATE
  "FLURBEAM_RUNNER=\"$<TARGET_FILE:flurbeam>\""
  "RADIO_DRIVER_MODULE=\"$<TARGET_FILE:flurbeam_radio_driver_app>\"")
add_dependencies(test_radio_runners_end_to_end flurbeam flurbeam_radio_driver_app)
