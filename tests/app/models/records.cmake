flurbeam_add_test(NAME test_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_records.cpp LIBS flurbeam_core)
