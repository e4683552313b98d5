#pragma once

namespace flurbeam {

// The one place that asks the system for permissions. The desktop grants the
// camera and the network without asking, so there is nothing to request.
class PermissionService {
public:
    bool requestAllPermissions();
    // Opens the system's settings page of the application, where there is one.
    // Returns whether a page was opened.
    bool openSettings();
};

} // namespace flurbeam
