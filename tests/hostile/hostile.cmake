# The hostile peer (flurbeam-hostile) and the tests that point it at a
# receiver in a network namespace.
add_executable(flurbeam-hostile ${CMAKE_CURRENT_LIST_DIR}/hostile_main.cpp)
set_target_properties(flurbeam-hostile PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${FLURBEAM_BIN_DIR}")
find_package(Threads REQUIRED)
target_link_libraries(flurbeam-hostile PRIVATE Threads::Threads)
flurbeam_add_test(NAME test_hostile_peer
                  SOURCES ${CMAKE_SOURCE_DIR}/tests/integration/test_hostile_peer.cpp
                  LIBS Qt6::Core LABELS integration TIMEOUT 600)
add_dependencies(test_hostile_peer flurbeam-peer flurbeam-hostile)
set_tests_properties(test_hostile_peer PROPERTIES RUN_SERIAL TRUE)
