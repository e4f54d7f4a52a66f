#pragma once

#include <QDateTime>
#include <QString>

// One line on standard error for the operator of an unattended station (its journal): time, label, text,
// line breaks of the text turned into blanks. Written only in the service role.
void WriteJournalLine(const QDateTime& time, const QString& label, const QString& text);
