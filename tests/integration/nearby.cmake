flurbeam_add_test(NAME test_nearby_namespaces
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_nearby_namespaces.cpp
                  LIBS Qt6::Core LABELS integration TIMEOUT 400)
add_dependencies(test_nearby_namespaces flurbeam-peer)
# The nearby service's discovery modes in this process, inside a namespace.
flurbeam_add_test(NAME test_nearby_modes
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_nearby_modes.cpp
                  LIBS flurbeam_core LABELS integration TIMEOUT 120)
add_dependencies(test_nearby_modes flurbeam-peer)
