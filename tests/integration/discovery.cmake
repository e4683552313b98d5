flurbeam_add_test(NAME test_discovery_namespaces
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_discovery_namespaces.cpp
                  LIBS Qt6::Core LABELS integration TIMEOUT 120)
add_dependencies(test_discovery_namespaces flurbeam-peer)
