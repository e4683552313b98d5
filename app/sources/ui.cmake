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
  providers/locale_provider.cpp providers/locale_provider.h)
