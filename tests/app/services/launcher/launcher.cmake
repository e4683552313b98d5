flurbeam_add_test(NAME test_desktop_launcher SOURCES app/services/launcher/test_desktop_launcher.cpp
                  LIBS flurbeam_launcher)
