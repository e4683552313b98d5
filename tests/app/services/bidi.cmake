flurbeam_add_test(NAME test_bidi_helper SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bidi_helper.cpp LIBS flurbeam_core)
