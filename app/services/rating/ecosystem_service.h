#pragma once

namespace flurbeam {

// The maker's companion reading app, Lumevra: whether it is installed, and its
// store page.
class EcosystemService {
public:
    // There is no way to tell on this platform: always false, at once.
    static bool isLumevraInstalled() { return false; }
    // Opens the store page as a web page; a failure is logged, not shown.
    static bool openLumevraStore();
};

} // namespace flurbeam
