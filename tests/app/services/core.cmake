flurbeam_add_test(NAME test_pairing_qr_payload SOURCES app/services/test_pairing_qr_payload.cpp LIBS flurbeam_core)
flurbeam_add_test(NAME test_coro SOURCES app/services/test_coro.cpp LIBS flurbeam_core)
flurbeam_add_test(NAME test_direct_p2p_service SOURCES app/services/test_direct_p2p_service.cpp LIBS flurbeam_core)
flurbeam_add_test(NAME test_nearby_registry SOURCES app/services/test_nearby_registry.cpp LIBS flurbeam_core)
