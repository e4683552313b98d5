target_sources(flurbeam PRIVATE main.cpp)
