flurbeam_add_test(NAME test_transfer_provider SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_transfer_provider.cpp
                  LIBS flurbeam_providers)
