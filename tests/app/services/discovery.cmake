flurbeam_add_test(NAME test_discovery_packet
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_discovery_packet.cpp LIBS flurbeam_core)
flurbeam_add_test(NAME test_discovery_service
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_discovery_service.cpp LIBS flurbeam_core)
