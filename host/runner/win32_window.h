#pragma once

#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

class QEvent;

namespace flurbeam {

// A rectangle in logical pixels and the same rectangle at a monitor's DPI.
struct WindowGeometry {
    QPoint origin;
    QSize size;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// Logical pixels to device pixels: the factor is dpi / 96, and each value is
// truncated toward zero. Qt applies this rule itself on every platform, so
// Create() passes logical pixels; the rule stays here as the one definition.
WindowGeometry ScaleToDpi(const WindowGeometry& logical, double dpi);

// The title bar follows the user's app theme: "AppsUseLightTheme" 0 means dark.
// No value read: the title bar is left as it is (nullopt).
std::optional<bool> DarkTitleBarForThemeValue(std::optional<std::uint32_t> appsUseLightTheme);

// A generic top-level window. Over Qt the native window is a QQuickWindow, so
// a Qt Quick view draws straight into it; its content item is the child
// content. Every event for the window goes through WindowProcedure to
// HandleMessage before Qt's own handling.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window hidden; origin and size in logical pixels.
    // Returns false when the native window or OnWindowCreated fails.
    bool Create(const QString& title, const QPoint& origin, const QSize& size);
    // Runs OnWindowDestroyed and destroys the native window, if any.
    void Destroy();
    // When set, the destruction of the native window ends the event loop.
    void SetQuitWhenClosed(bool quitWhenClosed);
    // Restored and activated.
    void Show();

    // Returns the native window, null before Create and after its destruction.
    QQuickWindow* GetHandle() const { return _window; }

protected:
    // Returns true when the event was handled; false lets Qt process it.
    virtual bool HandleMessage(QWindow* window, QEvent* event);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

    // Makes content fill the client area and gives it the keyboard focus.
    void AttachContent(QQuickItem* content);
    QSize ClientSize() const;
    static void ApplySystemTheme(QWindow* window);

private:
    class EventHook;
    static bool WindowProcedure(QWindow* window, QEvent* event);
    void _handleDestroyed(QWindow* window);

    bool _quitWhenClosed = false;
    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _childContent;
    EventHook* _hook = nullptr;
};

} // namespace flurbeam
