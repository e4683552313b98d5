/*
 * Answers JSON line requests about the live QML scene over a local socket owned by the window.
 * listen sets up the server, onConnection wires each client, and onReadable turns every complete
 * line into one compact JSON reply from answer. answer searches the scene by objectName with a
 * breadth-first walk (walkBelow, findBelow) and reports positions in device pixels. Popups are
 * handled as nodes whose frame is their content item's parent, so they can be found and measured
 * like items. The walk and the replies only read properties and never change the scene.
 */
#include "services/probe/ui_probe.h"

#include "engine/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

namespace flurbeam {
namespace {

const Logger log("UiProbe");

// Unread bytes allowed without a newline; past this the client is disconnected instead of
// buffering forever.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;

// A node of the search: an item, or a popup (not an item itself; its frame is).
struct Node {
    // The object whose objectName is matched and whose properties are read.
    QObject* object = nullptr;
    // The item used for geometry, visibility, enabled state and opacity; null when a popup has no
    // content item.
    QQuickItem* frame = nullptr;
};

QQuickItem* popupFrame(QObject* popup)
{
    // The content item's parent is the popup's visual frame; a popup without a content item has no
    // frame.
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    return content ? content->parentItem() : nullptr;
}

QList<Node> childrenOf(const Node& node)
{
    QList<Node> out;
    QQuickItem* item = qobject_cast<QQuickItem*>(node.object);
    if (!item)
        item = node.frame;
    if (!item)
        return out;
    // Child items are searched first, then popups owned as QObject children.
    for (QQuickItem* child : item->childItems())
        out.append(Node { child, child });
    // Popups declared inside an item are its QObject children, not child items.
    for (QObject* child : item->children())
        if (!qobject_cast<QQuickItem*>(child) && child->inherits("QQuickPopup"))
            out.append(Node { child, popupFrame(child) });
    return out;
}

bool isShown(const Node& node)
{
    if (!node.frame)
        return false;
    // A popup's own visible flag counts as well as its frame's, since its frame can still be
    // visible while the popup is closed.
    if (!qobject_cast<QQuickItem*>(node.object) && !node.object->property("visible").toBool())
        return false;
    return node.frame->isVisible();
}

qreal effectiveOpacity(QQuickItem* item)
{
    qreal opacity = 1;
    // Multiplies up the parent chain, e.g. 0.5 inside a 0.5 parent gives 0.25.
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// Visits every node below roots once, breadth first.
template <class Visit> void walkBelow(const QList<Node>& roots, Visit visit)
{
    QList<Node> queue;
    // The roots themselves are never visited, only what lies below them.
    for (const Node& root : roots)
        queue += childrenOf(root);
    QSet<QObject*> seen;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const Node node = queue[i];
        // An object reached along two paths is visited, and its children queued, only the first
        // time.
        if (seen.contains(node.object))
            continue;
        seen.insert(node.object);
        visit(node);
        queue += childrenOf(node);
    }
}

// Nodes named name below each of roots; visible matches before hidden ones.
QList<Node> findBelow(const QList<Node>& roots, const QString& name)
{
    QList<Node> shown, hidden;
    walkBelow(roots, [&](const Node& node) {
        if (node.object->objectName() == name)
            (isShown(node) ? shown : hidden).append(node);
    });
    // Grouping spans all roots, so a shown match under any root comes before every hidden one.
    return shown + hidden;
}

QJsonValue jsonOf(const QVariant& value)
{
    // Object values are reported by their objectName rather than as raw pointers.
    if (auto* object = value.value<QObject*>())
        return object->objectName();
    return QJsonValue::fromVariant(value);
}

// "model.summary.ringValue": properties of objects, then keys of maps.
QVariant readPath(QObject* object, const QString& path)
{
    QVariant value = QVariant::fromValue(object);
    // An unknown property yields an invalid value, which then ends the walk with an invalid result
    // on the next part; the reply shows it as JSON null.
    for (const QString& part : path.split(u'.')) {
        if (auto* o = value.value<QObject*>())
            value = o->property(part.toUtf8().constData());
        else if (value.typeId() == QMetaType::QVariantMap)
            value = value.toMap().value(part);
        else
            return {};
    }
    return value;
}

} // namespace

UiProbe::UiProbe(QQuickWindow* window, QObject* parent)
    : QObject(parent)
    , _window(window)
{
    // Tests take a screenshot once what they waited for has been drawn.
    if (window)
        connect(window, &QQuickWindow::frameSwapped, this, [this] { ++_frames; });
}

UiProbe* UiProbe::startFromEnvironment(QQuickWindow* window)
{
    const QString path = qEnvironmentVariable("FLURBEAM_UI_PROBE");
    if (path.isEmpty() || !window)
        return nullptr;
    // Parented to the window, so the window deletes it; a failed listen deletes it at once.
    auto* probe = new UiProbe(window, window);
    if (!probe->listen(path)) {
        delete probe;
        return nullptr;
    }
    return probe;
}

bool UiProbe::listen(const QString& path)
{
    // Calling listen again replaces the previous server and its connections.
    delete _server;
    _server = new QLocalServer(this);
    // Only this user may connect: the probe shows what is on screen.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // Removes a socket left at path by an earlier run, which would make listen fail.
    QLocalServer::removeServer(path);
    if (!_server->listen(path)) {
        log.error(QStringLiteral("listen"), _server->errorString());
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, &UiProbe::onConnection);
    log(QStringLiteral("UI probe on (read-only) at ") + path);
    return true;
}

void UiProbe::onConnection()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        // Sockets delete themselves on disconnect; the probe keeps no list of them.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
    }
}

void UiProbe::onReadable(QLocalSocket* socket)
{
    // Several requests in one read are answered in order; a partial line stays buffered for the
    // next readyRead.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A parse failure answers with the parser's message rather than dropping the line.
        const QJsonObject reply = doc.isObject()
            ? answer(doc.object())
            : QJsonObject { { QStringLiteral("error"), QStringLiteral("not a JSON object: ") + error.errorString() } };
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    }
    // Checked after the loop, so only bytes of an unfinished line count toward the limit.
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        log(QStringLiteral("Request too long, connection closed"));
        socket->disconnectFromServer();
    }
}

QJsonObject UiProbe::answer(const QJsonObject& request) const
{
    if (!_window || !_window->contentItem())
        return { { QStringLiteral("error"), QStringLiteral("no window") } };
    // Every coordinate is scaled to device pixels, e.g. a window at logical (100, 50) with ratio 2
    // reports x 200, y 100.
    const qreal dpr = _window->devicePixelRatio();
    const Node root { _window->contentItem(), _window->contentItem() };

    if (request.contains(QStringLiteral("window"))) {
        const QPoint origin = _window->mapToGlobal(QPoint(0, 0));
        return { { QStringLiteral("x"), origin.x() * dpr }, { QStringLiteral("y"), origin.y() * dpr },
            { QStringLiteral("w"), _window->width() * dpr }, { QStringLiteral("h"), _window->height() * dpr },
            { QStringLiteral("exposed"), _window->isExposed() }, { QStringLiteral("active"), _window->isActive() },
            { QStringLiteral("dpr"), dpr }, { QStringLiteral("frames"), qint64(_frames) } };
    }

    if (request.contains(QStringLiteral("list"))) {
        const QString prefix = request.value(QStringLiteral("list")).toString();
        QJsonArray names;
        walkBelow({ root }, [&](const Node& node) {
            const QString name = node.object->objectName();
            // Only shown, named objects count, each name once; an empty prefix lists all of them.
            if (!name.isEmpty() && name.startsWith(prefix) && isShown(node) && !names.contains(name))
                names.append(name);
        });
        return { { QStringLiteral("names"), names } };
    }

    if (request.contains(QStringLiteral("find"))) {
        QList<Node> matches { root };
        // Each part narrows the search below the previous matches; empty parts are skipped, so an
        // empty path finds the content item itself.
        for (const QString& part : request.value(QStringLiteral("find")).toString().split(u'/', Qt::SkipEmptyParts)) {
            matches = findBelow(matches, part);
            if (matches.isEmpty())
                return { { QStringLiteral("found"), false } };
        }
        // Because findBelow puts shown matches first, this is a shown match whenever one exists.
        const Node node = matches.first();
        QJsonObject reply { { QStringLiteral("found"), true }, { QStringLiteral("visible"), isShown(node) } };
        if (QQuickItem* frame = node.frame) {
            const QPointF a = frame->mapToGlobal(QPointF(0, 0)) * dpr;
            const QPointF b = frame->mapToGlobal(QPointF(frame->width(), frame->height())) * dpr;
            // Normalized so the box stays positive even if the mapping flips an axis.
            const QRectF box = QRectF(a, b).normalized();
            reply.insert(QStringLiteral("x"), box.x());
            reply.insert(QStringLiteral("y"), box.y());
            reply.insert(QStringLiteral("w"), box.width());
            reply.insert(QStringLiteral("h"), box.height());
            reply.insert(QStringLiteral("enabled"), frame->isEnabled());
            reply.insert(QStringLiteral("opacity"), effectiveOpacity(frame));
        }
        const QVariant text = node.object->property("text");
        if (text.isValid())
            reply.insert(QStringLiteral("text"), text.toString());
        const QJsonArray props = request.value(QStringLiteral("props")).toArray();
        if (!props.isEmpty()) {
            QJsonObject values;
            for (const QJsonValue& p : props)
                values.insert(p.toString(), jsonOf(readPath(node.object, p.toString())));
            reply.insert(QStringLiteral("props"), values);
        }
        return reply;
    }
    return { { QStringLiteral("error"), QStringLiteral("unknown request") } };
}

} // namespace flurbeam
