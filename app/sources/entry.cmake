# The module's entry; the root view is the QML module Flurbeam.App (app/root).
target_sources(app PRIVATE main.cpp)
