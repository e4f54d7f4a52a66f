#include "core/store/stored_text.h"

#include <QByteArray>

QString DecodeStoredText(const QVariant& stored) {
    if (stored.isNull())
        return QString();
    if (stored.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(stored.toByteArray());
    return stored.toString();
}

QVariant EncodeStoredText(const QString& text) {
    // An emptied box leaves no description rather than an empty one.
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}
