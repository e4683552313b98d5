/*
 * Wraps a QQuickWindow as a generic top-level window whose events a subclass can intercept. Create
 * makes the window, stores a pointer to this object as a property on it, and installs an EventHook
 * filter. Each filtered event goes through WindowProcedure, which reads that property back, to the
 * virtual HandleMessage before Qt's own handling. When the native surface is about to go, a custom
 * event is posted, so _handleDestroyed runs after Qt has finished and calls Destroy unless the
 * window already has a new surface. Subclasses hook OnWindowCreated and OnWindowDestroyed and
 * attach a Quick item that HandleMessage keeps sized and focused.
 */
#include "win32_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on
#endif

namespace flurbeam {

namespace {

// The window's link back to its object, like a native window's user data.
constexpr char kObjectProperty[] = "_flurbeamWin32Window";

// Posted when the native window goes away, so that the object reacts once Qt
// has finished tearing the surface down (the counterpart of the destroy message).
const QEvent::Type kWindowDestroyedEvent = QEvent::Type(QEvent::registerEventType());

// An unset property reads as an empty variant, which converts to 0, so after Destroy clears the
// property any event still reaching the window finds no object.
Win32Window* objectOf(QWindow* window)
{
    return reinterpret_cast<Win32Window*>(window->property(kObjectProperty).value<quintptr>());
}

} // namespace

// Example: at 144 dpi the factor is 1.5, so origin (10, 10) and size (101, 50) become (15, 15) and
// (151, 75), with 151.5 cut to 151. A negative -3 becomes -4, because -4.5 is truncated toward
// zero.
WindowGeometry ScaleToDpi(const WindowGeometry& logical, double dpi)
{
    const double scale = dpi / 96.0;
    const auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
    return { QPoint(scaled(logical.origin.x()), scaled(logical.origin.y())),
        QSize(scaled(logical.size.width()), scaled(logical.size.height())) };
}

// Only a read value of 0 gives dark; 1 or any other value gives light, and an absent value stays
// absent.
std::optional<bool> DarkTitleBarForThemeValue(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

class Win32Window::EventHook : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true stops Qt from delivering the event. Objects that are not QWindows pass
    // through unhandled.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        return window && Win32Window::WindowProcedure(window, event);
    }
};

Win32Window::Win32Window() = default;

Win32Window::~Win32Window()
{
    Destroy();
}

bool Win32Window::Create(const QString& title, const QPoint& origin, const QSize& size)
{
    // Any earlier window is torn down first, so a second Create replaces it rather than leaving it
    // alive.
    Destroy();

    auto* window = new QQuickWindow;
    // The property is set before create(), so the surface events sent while the native window is
    // made already find this object.
    window->setProperty(kObjectProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    _hook = new EventHook(window);
    window->installEventFilter(_hook);
    window->setTitle(title);
    // Logical pixels: Qt scales them to the monitor's DPI (ScaleToDpi).
    window->setGeometry(QRect(origin, size));
    window->create();
    // create() makes the native surface without showing it. handle() stays null when the platform
    // cannot make one.
    if (!window->handle()) {
        std::fprintf(stderr, "flurbeam: cannot create the native window\n");
        // The hook is a child of the window, so deleting the window deletes it too; only the
        // pointer is cleared here.
        delete window;
        _hook = nullptr;
        return false;
    }
    _window = window;
    ApplySystemTheme(window);
    // OnWindowCreated's result becomes Create's result, but on false the window is kept and
    // GetHandle still returns it.
    return OnWindowCreated();
}

void Win32Window::Destroy()
{
    // OnWindowDestroyed runs on every call, even when no window exists, including the calls from
    // Create and from the destructor.
    OnWindowDestroyed();
    _childContent = nullptr;
    QQuickWindow* window = _window;
    _window = nullptr;
    if (!window)
        return;
    // The object is unhooked before destroy(), so the surface events that destroy() sends no
    // longer reach HandleMessage.
    window->removeEventFilter(_hook);
    window->setProperty(kObjectProperty, QVariant());
    _hook = nullptr;
    window->destroy();
    // The call may come from inside one of the window's own events.
    if (QThread::currentThread()->loopLevel() > 0)
        window->deleteLater();
    else
        delete window;
}

void Win32Window::SetQuitWhenClosed(bool quitWhenClosed)
{
    _quitWhenClosed = quitWhenClosed;
}

void Win32Window::Show()
{
    if (!_window)
        return;
    _window->showNormal();
    _window->requestActivate();
}

bool Win32Window::HandleMessage(QWindow* window, QEvent* event)
{
    switch (event->type()) {
    // Nothing is done while Qt is still inside destroy(). The posted event is handled on a later
    // pass of the event loop.
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            QCoreApplication::postEvent(window, new QEvent(kWindowDestroyedEvent));
        // Every case returns false, so Qt still processes these events itself.
        return false;
    case QEvent::Resize:
        // _childContent is a QPointer, so a content item deleted elsewhere reads as null and is
        // skipped.
        if (_childContent)
            _childContent->setSize(static_cast<QResizeEvent*>(event)->size());
        return false;
    case QEvent::FocusIn:
        if (_childContent)
            _childContent->forceActiveFocus();
        return false;
    case QEvent::ThemeChange:
        ApplySystemTheme(window);
        return false;
    default:
        break;
    }
    // The event type is registered at run time, so it cannot be a case label in the switch.
    if (event->type() == kWindowDestroyedEvent) {
        _handleDestroyed(window);
        return true;
    }
    return false;
}

void Win32Window::_handleDestroyed(QWindow* window)
{
    // A window that was made again right after (a change of surface format)
    // is still the same window.
    if (window->handle())
        return;
    // The destroyed event is consumed here. With quit-when-closed set, exit(0) ends the running
    // event loop.
    Destroy();
    if (_quitWhenClosed)
        QCoreApplication::exit(0);
}

bool Win32Window::OnWindowCreated()
{
    return true;
}

void Win32Window::OnWindowDestroyed() { }

void Win32Window::AttachContent(QQuickItem* content)
{
    _childContent = content;
    // Without a window the item is only remembered: Resize and FocusIn events will act on it, but
    // it is not reparented or sized until AttachContent runs again with a window. Null content
    // clears the link.
    if (!content || !_window)
        return;
    // The item is reparented only when it is neither the content item itself nor already its
    // direct child.
    if (content != _window->contentItem() && content->parentItem() != _window->contentItem())
        content->setParentItem(_window->contentItem());
    content->setSize(ClientSize());
    content->forceActiveFocus();
}

QSize Win32Window::ClientSize() const
{
    return _window ? _window->size() : QSize();
}

void Win32Window::ApplySystemTheme(QWindow* window)
{
#ifdef Q_OS_WIN
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    const LONG read
        = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    const auto dark
        = DarkTitleBarForThemeValue(read == ERROR_SUCCESS ? std::optional<std::uint32_t>(value) : std::nullopt);
    // A missing value or a failed read leaves the title bar as it is.
    if (!dark)
        return;
    const BOOL enable = *dark ? TRUE : FALSE;
    constexpr DWORD kImmersiveDarkMode = 20;
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), kImmersiveDarkMode, &enable, sizeof(enable));
#else
    // Qt offers no control over the title bar here; the window manager themes it.
    Q_UNUSED(window);
#endif
}

bool Win32Window::WindowProcedure(QWindow* window, QEvent* event)
{
    Win32Window* self = objectOf(window);
    // Events for a window whose property has been cleared go to Qt unhandled.
    return self && self->HandleMessage(window, event);
}

} // namespace flurbeam
