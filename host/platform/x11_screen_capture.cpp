/*
 * Finds the monitor under the focused window and copies its pixels from the X server as 4 bytes
 * per pixel in the order blue, green, red, pad. The constructor takes the first screen of the
 * connection, and every query gives an empty or fallback result when that screen is missing.
 * activeMonitorRect asks the window manager for the active window and falls back to the owner
 * window. It then hands the window and the monitor list to nearestMonitor. capture reads the root
 * window with GetImage and either copies the bytes as they are or converts each pixel through the
 * visual's colour masks.
 */
#include "x11_screen_capture.h"

#include <xcb/xinerama.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace flurbeam::platform {

namespace {

// Owns an XCB reply. XCB allocates replies with malloc, so std::free releases them when the
// pointer goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* r)
{
    return Reply<T>(r, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    // only_if_exists is 1, so a name the server has never interned gives NONE instead of a new
    // atom. A failed request also ends as NONE.
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

const xcb_visualtype_t* findVisual(const xcb_screen_t* screen, xcb_visualid_t id)
{
    // Walks every allowed depth of the screen and every visual under each depth. Gives nullptr
    // when the id is not among them.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == id)
                return v.data;
    return nullptr;
}

// One colour channel of a pixel value, scaled to 8 bits.
quint8 channel(quint32 pixel, quint32 mask)
{
    // A zero mask means the channel is absent from the format, and it reads as 0.
    if (!mask)
        return 0;
    int shift = 0;
    // Finds the lowest set bit of the mask. The zero check above keeps this loop from running past
    // bit 31.
    while (!((mask >> shift) & 1u))
        ++shift;
    const quint32 max = mask >> shift;
    const quint32 value = (pixel & mask) >> shift;
    // Scales the channel to 0..255. For mask 0xF800 the shift is 11 and max is 31, so a value of
    // 16 gives 16*255/31 = 131. An 8-bit channel passes through unchanged.
    return quint8(max == 255 ? value : value * 255u / max);
}

} // namespace

X11ScreenCapture::X11ScreenCapture(xcb_connection_t* connection, QWindow* owner)
    : _c(connection)
    , _owner(owner)
{
    // A failed or erroring connection leaves _screen null, and every method checks that first.
    if (_c && !xcb_connection_has_error(_c))
        _screen = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
}

xcb_window_t X11ScreenCapture::activeWindow()
{
    if (!_screen)
        return XCB_NONE;
    // Interned once per process, on the first call, through the connection that made that call.
    static const xcb_atom_t netActiveWindow = internAtom(_c, "_NET_ACTIVE_WINDOW");
    if (netActiveWindow == XCB_ATOM_NONE)
        return XCB_NONE;
    // Reads one 32-bit item of type WINDOW from the root window's _NET_ACTIVE_WINDOW property.
    auto r = reply(xcb_get_property_reply(
        _c, xcb_get_property(_c, 0, _screen->root, netActiveWindow, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A missing property, a format other than 32, or fewer than 4 bytes all mean no active window
    // is known.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return XCB_NONE;
    xcb_window_t window = XCB_NONE;
    std::memcpy(&window, xcb_get_property_value(r.get()), 4);
    return window;
}

QRect X11ScreenCapture::windowRect(xcb_window_t window)
{
    if (!_screen || window == XCB_NONE)
        return {};
    // Both requests are sent before either reply is awaited, so the two round trips overlap.
    const auto geometryCookie = xcb_get_geometry(_c, window);
    // Translating the window's origin into root coordinates gives its place on the root, however
    // many parent windows it sits in.
    const auto translateCookie = xcb_translate_coordinates(_c, window, _screen->root, 0, 0);
    auto geometry = reply(xcb_get_geometry_reply(_c, geometryCookie, nullptr));
    auto place = reply(xcb_translate_coordinates_reply(_c, translateCookie, nullptr));
    if (!geometry || !place)
        return {};
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

QList<QRect> X11ScreenCapture::monitors()
{
    QList<QRect> found;
    if (!_screen)
        return found;
    // Xinerama is used only when the extension is both present and active. Entries of zero width
    // or height are skipped.
    const xcb_query_extension_reply_t* xinerama = xcb_get_extension_data(_c, &xcb_xinerama_id);
    if (xinerama && xinerama->present) {
        auto active = reply(xcb_xinerama_is_active_reply(_c, xcb_xinerama_is_active(_c), nullptr));
        if (active && active->state) {
            auto screens = reply(xcb_xinerama_query_screens_reply(_c, xcb_xinerama_query_screens(_c), nullptr));
            if (screens) {
                const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(screens.get());
                for (int i = 0; i < xcb_xinerama_query_screens_screen_info_length(screens.get()); ++i)
                    if (info[i].width > 0 && info[i].height > 0)
                        found.append(QRect(info[i].x_org, info[i].y_org, info[i].width, info[i].height));
            }
        }
    }
    // Without usable Xinerama data, the whole root screen counts as one monitor. The list is
    // therefore never empty while _screen is set.
    if (found.isEmpty())
        found.append(QRect(0, 0, _screen->width_in_pixels, _screen->height_in_pixels));
    return found;
}

QRect X11ScreenCapture::nearestMonitor(const QList<QRect>& monitors, const QRect& window)
{
    QRect best;
    // Starts at 0, so a monitor is chosen here only if it shares a positive area with the window.
    qint64 bestArea = 0;
    for (const QRect& m : monitors) {
        const QRect shared = m.intersected(window);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            bestArea = area;
            best = m;
        }
    }
    if (bestArea > 0)
        return best;
    // Off every monitor: the one closest to it.
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& m : monitors) {
        // The gap along each axis is 0 when the spans overlap. A window at x 2000..2099 beside a
        // monitor at 0..1919 gives dx = 2000 - 1919 = 81.
        const qint64 dx = std::max({ 0, m.left() - window.right(), window.left() - m.right() });
        const qint64 dy = std::max({ 0, m.top() - window.bottom(), window.top() - m.bottom() });
        // The squared distance keeps the same order as the true distance and needs no square root.
        const qint64 distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = m;
        }
    }
    // An empty monitor list gives an empty rect.
    return best;
}

QRect X11ScreenCapture::activeMonitorRect()
{
    if (!_screen)
        return {};
    const QList<QRect> all = monitors();
    QRect window = windowRect(activeWindow());
    // When the window manager names no window, the owner window stands in, but only if it has a
    // native handle.
    if (window.isEmpty() && _owner && _owner->handle())
        window = windowRect(xcb_window_t(_owner->winId()));
    // With no window at all, the first monitor's size placed at the origin is used. monitors()
    // never returns an empty list here.
    if (window.isEmpty())
        return QRect(QPoint(0, 0), all.first().size());
    return nearestMonitor(all, window);
}

ScreenCaptureResult X11ScreenCapture::capture(const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return { std::nullopt, QStringLiteral("Invalid monitor bounds") };
    if (!_screen || xcb_connection_has_error(_c))
        return { std::nullopt, QStringLiteral("X server connection failed") };

    xcb_generic_error_t* error = nullptr;
    // Z_PIXMAP with plane mask ~0 returns all planes packed per pixel. The rect is narrowed to the
    // request's 16-bit fields.
    auto image = reply(xcb_get_image_reply(_c,
        xcb_get_image(_c, XCB_IMAGE_FORMAT_Z_PIXMAP, _screen->root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &error));
    // XCB allocates the error with malloc too. The code is 0 when no error came back.
    if (!image) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        return { std::nullopt, QStringLiteral("GetImage failed (X error %1)").arg(code) };
    }

    const xcb_setup_t* setup = xcb_get_setup(_c);
    int bitsPerPixel = 0;
    int scanlinePad = 32;
    // The pixmap format matching the image depth gives bits per pixel and row padding. If no
    // format matches, bitsPerPixel stays 0 and the check below refuses the image.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == image->depth) {
            bitsPerPixel = f.data->bits_per_pixel;
            scanlinePad = f.data->scanline_pad;
        }
    // A visual id of 0 in the reply falls back to the root visual.
    const xcb_visualtype_t* visual = findVisual(_screen, image->visual ? image->visual : _screen->root_visual);
    if (!visual || (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16))
        return { std::nullopt, QStringLiteral("Unsupported screen pixel format (depth %1)").arg(image->depth) };

    const int width = rect.width();
    const int height = rect.height();
    // Rows are padded to scanlinePad bits. Width 1366 at 24 bits with a 32-bit pad needs
    // ceil(32784/32) = 1025 units of 4 bytes, so 4100 bytes per row.
    const qsizetype stride = ((qsizetype(width) * bitsPerPixel + scanlinePad - 1) / scanlinePad) * (scanlinePad / 8);
    const uint8_t* data = xcb_get_image_data(image.get());
    if (xcb_get_image_data_length(image.get()) < stride * height)
        return { std::nullopt, QStringLiteral("GetImage returned too few bytes") };

    ScreenPixels pixels { width, height, QByteArray() };
    // Byte order comes from the connection setup, and the fast path below needs LSB-first order,
    // 8-bit masks and unpadded rows.
    const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (bitsPerPixel == 32 && lsb && visual->red_mask == 0xff0000u && visual->green_mask == 0xff00u
        && visual->blue_mask == 0xffu && stride == qsizetype(width) * 4) {
        // The usual case: the server's bytes are already blue, green, red, pad.
        pixels.bytes = QByteArray(reinterpret_cast<const char*>(data), stride * height);
        return { std::move(pixels), {} };
    }

    // General path: builds each pixel's numeric value and extracts the channels by mask into B, G,
    // R, 0.
    pixels.bytes = QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<quint8*>(pixels.bytes.data());
    const int bytesPerPixel = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + y * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytesPerPixel;
            quint32 value = 0;
            // On MSB-first servers the bytes are taken from the end, so value holds the pixel as a
            // number in either byte order.
            for (int i = 0; i < bytesPerPixel; ++i)
                value |= quint32(p[lsb ? i : bytesPerPixel - 1 - i]) << (8 * i);
            *out++ = channel(value, visual->blue_mask);
            *out++ = channel(value, visual->green_mask);
            *out++ = channel(value, visual->red_mask);
            *out++ = 0;
        }
    }
    return { std::move(pixels), {} };
}

} // namespace flurbeam::platform
