#pragma once

// What the runner hands a stand-in application module: its own arguments,
// and their "--name=value" options.
#include "engine/app_entry.h"

#include <QStringDecoder>
#include <QStringList>

namespace moduletest {

// UTF-8 as the runner hands it, a leading U+FEFF kept.
inline QString text(const char* utf8)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8 ? utf8 : ""));
}

inline QStringList arguments(int argc, const char* const* argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out.append(text(argv[i]));
    return out;
}

inline QStringList arguments(const FlurbeamAppContext* context)
{
    return arguments(context->argc, context->argv);
}

// The arguments for a JSON record: as hexadecimal UTF-8, since Qt's JSON
// reader drops a U+FEFF at the start of a string.
inline QStringList hexUtf8(const QStringList& texts)
{
    QStringList out;
    for (const QString& t : texts)
        out.append(QString::fromLatin1(t.toUtf8().toHex()));
    return out;
}

inline QStringList fromHexUtf8(const QStringList& hex)
{
    QStringList out;
    for (const QString& h : hex) {
        const QByteArray bytes = QByteArray::fromHex(h.toLatin1());
        out.append(text(bytes.constData()));
    }
    return out;
}

// The value of "NAME=value", empty when it is not there.
inline QString option(const QStringList& arguments, const QString& name)
{
    for (const QString& a : arguments)
        if (a.startsWith(name + QLatin1Char('=')))
            return a.mid(name.size() + 1);
    return {};
}

} // namespace moduletest
