# The root view in an offscreen window, with the Ui and App modules linked in.
flurbeam_add_test(NAME test_flurbeam_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_flurbeam_app.cpp
                  LIBS flurbeam_root flurbeam_rootplugin flurbeam_ui flurbeam_uiplugin Qt6::Quick LABELS qml TIMEOUT 120)
