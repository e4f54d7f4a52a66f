/*
 * Gives googletest PrintTo overloads, so failed assertions show Qt strings and byte arrays quoted,
 * timestamps to the millisecond and variants as type(value).
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <ostream>

// Readable failure output for Qt values in test assertions.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
}
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
