import QtQuick

// Light and dark, English and Arabic, side by side.
Grid {
    columns: 2
    spacing: 0
    GalleryPanel { objectName: "lightEn"; dark: false; language: "en" }
    GalleryPanel { objectName: "darkEn"; dark: true; language: "en" }
    GalleryPanel { objectName: "lightAr"; dark: false; language: "ar" }
    GalleryPanel { objectName: "darkAr"; dark: true; language: "ar" }
}
