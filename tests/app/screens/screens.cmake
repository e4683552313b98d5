# The screens' decisions, without a window, and the screens themselves from app.so.
flurbeam_add_test(NAME test_transfer_summary SOURCES app/screens/test_transfer_summary.cpp LIBS flurbeam_screens)
