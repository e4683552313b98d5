# Theme, languages, the UI kit, window and tray, paired devices and permissions.
target_sources(flurbeam_core PRIVATE
  config/preferences.cpp config/preferences.h
  models/paired_device.cpp models/paired_device.h
  services/paired_devices_service.cpp services/paired_devices_service.h
  services/permission_service.cpp services/permission_service.h
  l10n/app_localizations.cpp l10n/app_localizations.h
  l10n/app_localizations_en.cpp l10n/app_localizations_en.h
  l10n/app_localizations_fr.cpp l10n/app_localizations_fr.h
  l10n/app_localizations_es.cpp l10n/app_localizations_es.h
  l10n/app_localizations_ar.cpp l10n/app_localizations_ar.h
  l10n/app_language_option.cpp l10n/app_language_option.h
  providers/locale_provider.cpp providers/locale_provider.h
  services/launch_at_logon_entry.cpp services/launch_at_logon_entry.h)

# The Qt Quick side: theme, fonts, the UI kit and the tray, as the QML module
# Flurbeam.Ui, linked into app.so (widgets/ui_module.cpp imports its plugin and
# loads the fonts when the module is loaded). Tests link flurbeam_ui directly.
set(_fonts Outfit-Regular.ttf Outfit-SemiBold.ttf Outfit-Bold.ttf Outfit-ExtraBold.ttf
           Cairo-Regular.ttf Cairo-SemiBold.ttf Cairo-Bold.ttf Cairo-ExtraBold.ttf)
foreach(_f IN LISTS _fonts)
  if(NOT EXISTS "${FLURBEAM_ASSETS_DIR}/fonts/${_f}")
    message(FATAL_ERROR "Font ${_f} is missing from ${FLURBEAM_ASSETS_DIR}/fonts: run scripts/setup.sh first")
  endif()
endforeach()

add_library(flurbeam_ui STATIC)
target_link_libraries(flurbeam_ui PUBLIC flurbeam_core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::Svg)
target_include_directories(flurbeam_ui PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}"
  # the generated type registrations include the headers by their bare names
  PRIVATE config l10n widgets)
qt_add_qml_module(flurbeam_ui
  URI Flurbeam.Ui
  VERSION 1.0
  RESOURCE_PREFIX /qt-project.org/imports
  OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/qml/Flurbeam/Ui"
  SOURCES
    config/app_theme.cpp config/app_theme.h
    config/app_colors.cpp config/app_colors.h
    config/app_fonts.cpp config/app_fonts.h
    l10n/localization_scope.cpp l10n/localization_scope.h
    widgets/kit_painters.cpp widgets/kit_painters.h
    widgets/device_avatar_style.cpp widgets/device_avatar_style.h
    services/tray_and_window_service.cpp services/tray_and_window_service.h
    widgets/snack_bar_queue.cpp widgets/snack_bar_queue.h
    widgets/overlay_opener.cpp widgets/overlay_opener.h
  QML_FILES
    widgets/StyledText.qml
    widgets/BouncingCard.qml
    widgets/GlassContainer.qml
    widgets/AmbientBackground.qml
    widgets/RadarWidget.qml
    widgets/DeviceAvatar.qml
    widgets/SnackBarHost.qml
    widgets/KitSheet.qml
    widgets/KitDialog.qml
  RESOURCES
    widgets/icons/android.svg widgets/icons/apple.svg widgets/icons/desktop.svg widgets/icons/devices.svg
    widgets/icons/laptop_mac.svg widgets/icons/laptop_windows.svg widgets/icons/phone_iphone.svg
    widgets/icons/smartphone.svg widgets/icons/tablet.svg widgets/icons/terminal.svg
    widgets/icons/wifi_tethering.svg widgets/icons/window.svg)
list(TRANSFORM _fonts PREPEND "${FLURBEAM_ASSETS_DIR}/fonts/" OUTPUT_VARIABLE _font_paths)
qt_add_resources(flurbeam_ui "flurbeam_fonts" PREFIX "/flurbeam/fonts" BASE "${FLURBEAM_ASSETS_DIR}/fonts"
                 FILES ${_font_paths})

target_sources(app PRIVATE widgets/ui_module.cpp)
target_link_libraries(app PRIVATE flurbeam_ui flurbeam_uiplugin)
