flurbeam_add_test(NAME test_snack_bar_queue SOURCES app/widgets/test_snack_bar_queue.cpp LIBS flurbeam_ui Qt6::Qml)
