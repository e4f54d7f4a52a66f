#pragma once

#include <QString>
#include <QVariant>

// Sensor and area descriptions are stored as UTF-8. A value read back is text, or bytes when an older
// writer stored a blob; both come out as the text they hold.
QString DecodeStoredText(const QVariant& stored);
// The value to store for a text typed by the user: written as UTF-8 text by the database layer.
QVariant EncodeStoredText(const QString& text);
