/*
 * Computes where the incoming ghost card sits and how visible it is, and keeps its inputs in step
 * with portal frames. Each frame bumps a generation counter. DRAG_DROP schedules a reset tagged
 * with the generation of that moment, and the reset runs only if the counter still matches.
 */
#include "widgets/portal/portal_ghost_geometry.h"

#include "services/support/shown_name.h"
#include "services/support/timer_source.h"
#include "text/bidi_helper.h"

#include <QtGlobal>

namespace flurbeam {

qreal PortalGhostGeometry::clampedPenetration(qreal penetration)
{
    return qBound(0.0, penetration, 1.0);
}

qreal PortalGhostGeometry::left(qreal penetration)
{
    // Penetration 0 puts the 240-wide card fully off-screen at -240, and 1 puts its left edge at
    // 264 - 240 = 24.
    return 264 * clampedPenetration(penetration) - kWidth;
}

qreal PortalGhostGeometry::top(qreal y, qreal windowHeight)
{
    // y is a 0..1 fraction of the window height. For example, y 0.5 in a 600 window gives 262,
    // bounded to 40..444. Below a height of 196 the top stays at 40.
    const qreal t = y * windowHeight - 38;
    const qreal low = 40;
    const qreal high = windowHeight - 156;
    return high < low ? low : qBound(low, t, high);
}

qreal PortalGhostGeometry::opacity(qreal penetration)
{
    // Never below 0.15, so even at penetration 0 the card stays faintly visible.
    return qBound(0.15, clampedPenetration(penetration), 1.0);
}

QString PortalGhostGeometry::displayTitle(const QString& title)
{
    QString clean = plainPeerName(title);
    if (clean.size() > kMaxTitleLength) {
        int cut = kMaxTitleLength;
        // Keeps a surrogate pair whole: if the 120th unit starts a pair, the cut moves to 119.
        if (clean.at(cut - 1).isHighSurrogate())
            --cut;
        clean = clean.left(cut);
    }
    if (clean.isEmpty())
        return QStringLiteral("Incoming Transfer");
    return BidiHelper::isolate(clean);
}

PortalGhostInputs::PortalGhostInputs(QObject* parent)
    : QObject(parent)
{
}

PortalGhostInputs::~PortalGhostInputs() = default;

void PortalGhostInputs::setGeneration(int g)
{
    if (g == _generation)
        return;
    _generation = g;
    emit changed();
}

void PortalGhostInputs::handlePortalEvent(const QVariantMap& frame)
{
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("DRAG_MOVE")) {
        // Every frame type bumps the generation, which voids any reset still pending.
        ++_generation;
        _fileName = frame.value(QStringLiteral("fileName")).toString();
        // A missing penetration defaults to 0 and a missing y to the middle (0.5).
        _penetration = frame.value(QStringLiteral("penetration"), 0.0).toReal();
        _y = frame.value(QStringLiteral("y"), 0.5).toReal();
        emit changed();
    } else if (type == QLatin1String("DRAG_CANCEL")) {
        ++_generation;
        _fileName.clear();
        _penetration = 0;
        emit changed();
    } else if (type == QLatin1String("DRAG_DROP")) {
        ++_generation;
        _penetration = 1;
        emit changed();
        // The reset carries the generation just set, so any frame within the second cancels it.
        scheduleReset(kDropResetMs, _generation);
    }
}

void PortalGhostInputs::show(const QString& fileName, qreal penetration, qreal y)
{
    _fileName = fileName;
    _penetration = penetration;
    _y = y;
    emit changed();
}

void PortalGhostInputs::scheduleReset(int delayMs, int generation)
{
    // Uses the injected timer source when one is set, otherwise the system one.
    TimerSource* timers = _timers ? _timers : TimerSource::system();
    _resetTimer = timers->singleShot(delayMs, [this, generation] {
        if (generation == _generation)
            reset();
    });
}

void PortalGhostInputs::reset()
{
    // Leaves y as it was; only the name and penetration are cleared.
    _fileName.clear();
    _penetration = 0;
    emit changed();
}

} // namespace flurbeam
