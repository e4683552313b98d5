flurbeam_add_test(NAME test_rating_service SOURCES app/services/rating/test_rating_service.cpp LIBS flurbeam_rating)
