target_sources(app PRIVATE main.cpp)
