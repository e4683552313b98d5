flurbeam_add_test(NAME test_discovery_namespaces
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_discovery_namespaces.cpp
                  LIBS Qt6::Core LABELS integration TIMEOUT 600)
add_dependencies(test_discovery_namespaces flurbeam-peer)
# For runs by hand, outside ctest's environment.
target_compile_definitions(test_discovery_namespaces PRIVATE
  FLURBEAM_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}" FLURBEAM_BIN_DIR_DEFAULT="${FLURBEAM_BIN_DIR}")
