#include "qt_grab_toast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace flurbeam::platform {

namespace {
const QColor kFill(43, 80, 236);
const QColor kBorder(120, 154, 255);

// The monitor in Qt's logical pixels. Qt keeps each screen's origin in the
// desktop's pixels and scales only what lies beyond it, by the screen's ratio.
QRect logicalMonitor(const QRect& monitor)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRect native(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
        if (ratio <= 0 || !native.contains(monitor.center()))
            continue;
        const QPoint origin = logical.topLeft();
        return QRect(origin + (monitor.topLeft() - origin) / ratio, (QSizeF(monitor.size()) / ratio).toSize());
    }
    return monitor;
}
} // namespace

GrabToastWindow::GrabToastWindow(const QString& text, const QFont& font)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint)
    , _text(text)
{
    // Seen over every window, yet it never takes the keyboard from the one
    // the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFont(font);
    setWindowOpacity(kOpacity / 255.0);
    // A coarse timer (Qt's default at this length) may fire up to 5 % early.
    QTimer::singleShot(kLifetimeMs, Qt::PreciseTimer, this, &QWidget::close);
}

int GrabToastWindow::widthFor(int textWidth, int monitorWidth)
{
    return std::clamp(textWidth + kPadding, kMinWidth, std::max(kMinWidth, monitorWidth - 48));
}

QFont GrabToastWindow::toastFont()
{
    // The theme's fonts (registered by the application module in this
    // process), else the desktop's sans serif.
    QFont font;
    font.setFamilies({ QStringLiteral("Outfit"), QStringLiteral("Cairo") });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QString GrabToastWindow::shownText() const
{
    return fontMetrics().elidedText(_text, Qt::ElideRight, std::max(0, width() - kPadding));
}

void GrabToastWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBorder, 1));
    p.setBrush(kFill);
    const qreal radius = kCornerEllipse / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(kPadding / 2, 0, -kPadding / 2, 0), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

QtGrabToast::~QtGrabToast()
{
    delete _window.data();
}

void QtGrabToast::beep()
{
    QApplication::beep();
}

void QtGrabToast::show(const QString& text, const QRect& monitor)
{
    delete _window.data();

    // Sizes are logical, so the toast grows with the desktop's scale.
    const QRect area = logicalMonitor(monitor);
    const QFont font = GrabToastWindow::toastFont();
    const int width = GrabToastWindow::widthFor(QFontMetrics(font).horizontalAdvance(text), area.width());
    const int x = area.left() + (area.width() - width) / 2;
    const int y = area.top() + GrabToastWindow::kTopOffset;

    auto* window = new GrabToastWindow(text, font);
    window->setGeometry(x, y, width, GrabToastWindow::kHeight);
    QPainterPath corners;
    const qreal radius = GrabToastWindow::kCornerEllipse / 2.0;
    corners.addRoundedRect(QRectF(0, 0, width + 1, GrabToastWindow::kHeight + 1), radius, radius);
    window->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    window->show();
    _window = window;
}

} // namespace flurbeam::platform
