// Makes the edge-portal components part of app.so.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_PortalPlugin)
