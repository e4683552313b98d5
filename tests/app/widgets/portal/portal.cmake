# The numbers and texts of the edge portal's components.
flurbeam_add_test(NAME test_portal_models SOURCES app/widgets/portal/test_portal_models.cpp LIBS flurbeam_portal)
