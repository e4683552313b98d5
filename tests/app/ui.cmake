flurbeam_add_test(NAME test_paired_devices_service SOURCES app/services/test_paired_devices_service.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_app_localizations SOURCES app/l10n/test_app_localizations.cpp
                  LIBS flurbeam_core)
