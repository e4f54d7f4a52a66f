#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

// A report parameter that cannot be used as given; the text says which and why.
class ReportParamsError : public std::runtime_error {
  public:
    explicit ReportParamsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Sensor and measure lists reach the report queries from the dialog, the command line and remote
// callers. Only whole numbers separated by commas are taken (blanks around a number allowed), and the
// statements are written from the parsed numbers, never from the text itself. An empty or blank text is
// the empty list.
//
// Returns the numbers in the given order; raises ReportParamsError naming the list (what) otherwise.
QList<qint32> ParseIdList(const QString& text, const QString& what);
// The numbers joined by "," as the statements carry them.
QString JoinIdList(const QList<qint32>& ids);
