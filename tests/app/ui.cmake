flurbeam_add_test(NAME test_paired_devices_service SOURCES app/services/test_paired_devices_service.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_app_localizations SOURCES app/l10n/test_app_localizations.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_launch_at_logon_entry SOURCES app/services/test_launch_at_logon_entry.cpp
                  LIBS flurbeam_core)
flurbeam_add_test(NAME test_app_theme SOURCES app/config/test_app_theme.cpp LIBS flurbeam_ui)
flurbeam_add_test(NAME test_tray_and_window_service SOURCES app/services/test_tray_and_window_service.cpp
                  LIBS flurbeam_ui)
flurbeam_add_test(NAME test_tray_menu SOURCES app/services/test_tray_menu.cpp LIBS flurbeam_ui LABELS render
                  TIMEOUT 60)
