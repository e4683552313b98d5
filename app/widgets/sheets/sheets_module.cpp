// Makes the sheets module part of app.so.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)
