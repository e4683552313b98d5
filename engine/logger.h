#pragma once

// The one way this code logs: one line "[Component] text" on standard output,
// flushed at once (tests and the desktop read the same stream). A component
// keeps one Logger:
//
//     namespace { const Logger log("NearbyService"); }
//     log("Warm discovery active for " + name);        // [NearbyService] Warm discovery active for Desk
//     log.error("startAdvertising", error);            // [NearbyService] startAdvertising error: <error>
//     try { ... } catch (...) { log.caught("refreshAdvertisingNetwork"); }
//                                                      // [NearbyService] refreshAdvertisingNetwork error: <what()>
//
// Every catch (...) that does not rethrow logs one line this way.
#include <QLatin1String>
#include <QString>

#include <exception>

namespace flurbeam {

class Logger {
public:
    explicit constexpr Logger(const char* component)
        : _component(component)
    {
    }

    QLatin1String component() const { return QLatin1String(_component); }

    // "[Component] text"
    void operator()(const QString& text) const;
    // "[Component] what error: message"
    void error(const QString& what, const QString& message) const;
    // "[Component] what error: <the exception's text>"; inside a catch block,
    // e defaults to the exception being handled.
    void caught(const QString& what, std::exception_ptr e = std::current_exception()) const;

    // Writes one whole line as it is.
    static void write(const QString& line);
    // The message of a caught exception ("unknown error" for a non-standard one).
    static QString exceptionText(std::exception_ptr e);

private:
    const char* _component;
};

} // namespace flurbeam
