#pragma once

#include <optional>

namespace flurbeam {

// The maker's companion reading app, Lumevra: whether it is installed, and its
// store page.
class EcosystemService {
public:
    // There is no way to tell on this platform: always false, at once.
    static bool isLumevraInstalled() { return installedAnswerForTesting().value_or(false); }
    // Opens the store page as a web page; a failure is logged, not shown.
    static bool openLumevraStore();

    // Tests stand in for an installed companion (empty: the platform's answer).
    static std::optional<bool>& installedAnswerForTesting()
    {
        static std::optional<bool> answer;
        return answer;
    }
};

} // namespace flurbeam
