flurbeam_add_test(NAME test_network_status_text SOURCES app/widgets/sheets/test_network_status_text.cpp
                  LIBS flurbeam_sheets)
