# The module's entry and, until the real root view exists, its minimal root.
target_sources(app PRIVATE main.cpp)
qt_add_resources(app "app_entry_qml" PREFIX "/flurbeam" FILES qml/MinimalRoot.qml)
