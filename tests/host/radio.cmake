# Tests of the runner's radio links.
flurbeam_add_test(NAME test_radio_wire_formats SOURCES host/test_radio_wire_formats.cpp
                  LIBS flurbeam_radio Qt6::Network)
flurbeam_add_test(NAME test_direct_link_manager SOURCES host/test_direct_link_manager.cpp host/radio_test_support.h
                  LIBS flurbeam_radio Qt6::Network)
