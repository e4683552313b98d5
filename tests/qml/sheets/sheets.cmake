# The sheets, dialogs and status pill, with the QML modules linked into each test.
flurbeam_add_test(NAME test_rate_us_dialog SOURCES qml/sheets/test_rate_us_dialog.cpp
                  LIBS flurbeam_sheetsplugin flurbeam_sheets Qt6::Quick LABELS qml TIMEOUT 60)
flurbeam_add_test(NAME test_sheets_render SOURCES qml/sheets/test_sheets_render.cpp qml/sheets/fake_device_provider.h
                  LIBS flurbeam_sheetsplugin flurbeam_sheets Qt6::Widgets Qt6::Quick LABELS render TIMEOUT 120)
set_tests_properties(test_sheets_render PROPERTIES RESOURCE_LOCK xvfb_run)
flurbeam_add_test(NAME test_network_status SOURCES qml/sheets/test_network_status.cpp qml/sheets/fake_device_provider.h
                  LIBS flurbeam_sheetsplugin flurbeam_sheets Qt6::Quick LABELS qml TIMEOUT 60)
