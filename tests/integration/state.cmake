# The device, air-grab and transfer state against flurbeam-peer, in namespaces.
flurbeam_add_test(NAME test_state_namespaces SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_state_namespaces.cpp
                  LIBS flurbeam_root LABELS integration TIMEOUT 300)
add_dependencies(test_state_namespaces flurbeam-peer)
