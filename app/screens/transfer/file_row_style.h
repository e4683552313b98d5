#pragma once

#include "config/theme_color.h"
#include "models/file_transfer.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantList>

namespace flurbeam {

// The icon and colour of a kind of file, by the extension of its name.
struct FileCategoryStyle {
    QString icon;
    QColor color;
    static FileCategoryStyle forFile(const QString& fileName);
};

// The lower-cased extension with its dot (".pdf"), empty when there is none.
QString lowerExtension(const QString& name);
// The extension upper-cased without its dot ("PDF").
QString extensionLabel(const QString& fileName);
// Pictures the list decodes itself, and those the viewer shows (".heic" too).
bool isPreviewableImage(const QString& path);
bool isGalleryImage(const QString& path);

// One trailing control of a row.
struct RowControl {
    QString kind; // icon, chip
    QString icon;
    QString text;
    ThemeColor color;
    QString tooltip;
    QString action; // open, openSystem, showInFolder, togglePause, cancel; empty: no action
    int minWindowWidth = 0; // shown only on windows at least this wide

    QVariantMap toVariant() const;
};

// What one row of the file list shows for a file.
struct FileRowState {
    QString statusText;
    ThemeColor statusColor = ThemeColor::textSecondary();
    bool showBar = false;
    double barValue = 0;
    QColor barColor;
    ThemeColor outlineColor = ThemeColor::subtleBorder();
    bool completed = false;
    QList<RowControl> controls;

    static FileRowState of(const FileTransfer& file, bool incomingBatch);
};

} // namespace flurbeam
