#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// The stored readings of a range of days as plain-text files of fixed-width lines, one file per day, in
// the export folder, for other programs to read.

// Where the export tells how far it has got: the export window's status line and bar, or a console.
class ExportProgress {
  public:
    virtual ~ExportProgress() = default;
    // The range becomes min .. the larger of min and max, then SetProgress with an empty text.
    virtual void SetProgressRange(int position, int max, int min) = 0;
    virtual void SetProgress(const QString& text, int position) = 0;
    // Asked before each day: true stops the export there, the files written before it kept.
    virtual bool Cancelled() const { return false; }
};

struct ExportSettings {
    QString dir;   // blanks around it removed
    QString zone;  // the files' extension
};
// The export folder and zone of the user's settings.
ExportSettings ReadExportSettings();

enum class ExportOutcome {
    Done,
    NoDirectory,  // no export folder set, or it cannot take the files (the error says which): nothing written
    Failed,       // a database, file or number error ended it; the files written before it stay
    Cancelled,    // stopped on request between two days; the files written before it stay
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::Done;
    int days = 0;   // days with readings in the range
    int files = 0;  // files written
    QString error;  // the failure's own text
};

// Writes the days firstDay .. lastDay (whole day numbers, both included) that hold readings, each day's
// file written whole under a temporary name and then renamed over any file of its name.
ExportResult RunExport(const QSqlDatabase& database, const ExportSettings& settings, int firstDay,
                       int lastDay, ExportProgress& progress);

// Why the files cannot go into the folder (not set, does not exist, not a folder, cannot be written), in
// the user's language; empty when they can.
QString ExportDirectoryProblem(const QString& dir);

// "M" + the day as yymmdd + "0." + the zone.
QString ExportFileName(int day, const QString& zone);

// One row of the export query, as the database gives its columns.
struct ExportRow {
    QVariant sensorCode, areaCode, logTimestamp, monitorType, logValue, readCount, limMin, limMax,
        logMinValue, logMaxValue;
};

// The fixed-width line of a row, without its line end. Nothing when a column does not read as a number;
// the error then names it.
std::optional<QByteArray> ExportLine(const ExportRow& row, QString* error);

// How a number column is written: its database text as "%5.2f", that text taken as "0" when empty or
// longer than 8 characters (a lower limit's after removing surrounding blanks); an upper limit is
// taken as "0" only when blank, however long it is.
enum class ExportNumberKind { Value, LowerLimit, UpperLimit };
std::optional<QString> ExportNumber(const QVariant& value, ExportNumberKind kind);
