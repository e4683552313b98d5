flurbeam_add_test(NAME test_network_info_service
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_network_info_service.cpp LIBS flurbeam_core)
