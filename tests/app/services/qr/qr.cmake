flurbeam_add_test(NAME test_qr_codes SOURCES app/services/qr/test_qr_codes.cpp LIBS flurbeam_qr)
