/*
 * Turns the readings stored for a range of days into one fixed-width text file per day. RunExport
 * checks the folder, counts the days holding readings to size the progress range, then runs the
 * grouped export query for each day. Each row becomes a line through ExportLine, which formats
 * numbers with ExportNumber and pads fields with Field. A day's lines are joined with CR LF and
 * its file is written atomically. Cancellation is asked only between days, and any error stops the
 * run with the files already written kept.
 */
#include "core/reports/data_export.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/foundation/safe_file.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"

namespace {

// Counts distinct integer parts of datahora, the day numbers, so two readings in the same day
// count once. The bounds are day numbers bound as reals.
const char kCountQuery[] =
    " Select count(distinct cast(datahora as integer)) ndays "
    " From sensor_log_values "
    " WHERE datahora >= :DATAINI "
    "   and datahora < :DATAEND ";

// Groups by sensor, timestamp and type, so several log rows for one reading collapse into one
// line, with max choosing among them. Type 0 takes the sensor's temperature limits, 2 its humidity
// limits, and any other type its light limits. The left join keeps readings of a sensor missing
// from the sensor table; their area and limits then come back null.
const char kExportQuery[] =
    " Select distinct "
    "  SL.sensorid sensor_code, "
    "  S.areacode area_code, "
    "  SL.datahora logtimestamp, "
    "  SL.tipo monitortype_code, "
    "  cast(max(cast(SL.valor as float)) as float) logvalue, "
    "  cast(max(SL.cnt) as integer) readcount, "
    "  case SL.tipo when 0 then S.temperature_min when 2 then S.humidity_min else S.light_min end limmin, "
    "  case SL.tipo when 0 then S.temperature_max when 2 then S.humidity_max else S.light_max end limmax, "
    "  cast(max(cast(SL.valor_min as float)) as float) logminvalue, "
    "  cast(max(cast(SL.valor_max as float)) as float) logmaxvalue "
    " From sensor_log_values SL left join sensor S on (SL.sensorid = S.sensorid) "
    " Where SL.datahora >= :DATAINI "
    "   and SL.datahora < :DATAEND "
    " Group By SL.sensorid, SL.datahora, SL.tipo, S.areacode ";

constexpr int kShortNumber = 8;  // a longer number text is written as 0

// A column's value as the database writes it as text: reals with up to 15 significant digits.
QString DatabaseText(const QVariant& value) {
    if (value.isNull())
        return QString();
    // 15 significant digits keeps 1234567.5 whole, where QString::number's default of six would
    // give 1.23457e+06.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// A whole-number column in decimal; null reads as 0.
std::optional<QString> WholeNumber(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("0");
    bool ok = false;
    // A text column counts only when it reads as a whole number. A text such as "12a" fails, and
    // the row is rejected.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QString::number(number);
}

// Right-aligns the text in the given width, so "42" at width 9 becomes seven spaces and 42.
// toLatin1 turns characters outside Latin-1 into '?'.
QByteArray Field(const QString& text, int width) {
    // A longer text is written whole: the rest of the line moves right.
    return text.rightJustified(width, QChar(' ')).toLatin1();
}

bool Prepare(QSqlQuery& query, const char* sql, int from, int to, QString* error) {
    // Each result is read once from top to bottom, so Qt need not keep earlier rows.
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(sql))) {
        *error = query.lastError().text();
        return false;
    }
    // The upper bound is exclusive, so a reading at the very start of day to is left out.
    // RunExport passes lastDay + 1 to take in all of lastDay.
    query.bindValue(QStringLiteral(":DATAINI"), double(from));
    query.bindValue(QStringLiteral(":DATAEND"), double(to));
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

}  // namespace

QString ExportDirectoryProblem(const QString& dir) {
    if (dir.isEmpty())
        return TranslateText("Export directory not defined!");
    const QByteArray native = QFile::encodeName(dir);
    const QString shown = QDir::toNativeSeparators(dir);
    struct stat st {};
    const bool found = ::stat(native.constData(), &st) == 0;
    // Only ENOENT counts as missing. Any other stat failure falls through to access, which reports
    // its own reason.
    if (!found && errno == ENOENT)
        return TranslateText("The export directory %1 does not exist").arg(shown);
    if (found && !S_ISDIR(st.st_mode))
        return TranslateText("The export directory %1 is not a folder").arg(shown);
    // Asked before anything is read: a read-only file system says so even to root.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return TranslateText("The export directory %1 cannot be written: %2")
            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

ExportSettings ReadExportSettings() {
    // The folder is trimmed because RunExport uses it as a path exactly as given; the zone is left
    // as stored.
    return {ReadSetting(kExportDir).toString().trimmed(), ReadSetting(kExportZone).toString()};
}

QString ExportFileName(int day, const QString& zone) {
    // QTime() is midnight, so only the day's date shapes the name.
    return "M" + FormatDateTime(QStringLiteral("yymmdd"), QDateTime(DayNumberToDate(day), QTime())) + "0." +
           zone;
}

std::optional<QString> ExportNumber(const QVariant& value, ExportNumberKind kind) {
    QString text = DatabaseText(value);
    switch (kind) {
        case ExportNumberKind::Value:
            // A value's length is checked untrimmed. "123456.75" has 9 characters, so it becomes 0
            // and is written as " 0.00".
            if (text.isEmpty() || text.size() > kShortNumber)
                text = QStringLiteral("0");
            break;
        case ExportNumberKind::LowerLimit:
            // A lower limit is trimmed first, so "  12.5" counts 4 characters and is kept.
            text = text.trimmed();
            if (text.isEmpty() || text.size() > kShortNumber)
                text = QStringLiteral("0");
            break;
        case ExportNumberKind::UpperLimit:
            // An upper limit keeps any length: "123456.789" stays and prints as "123456.79".
            if (text.trimmed().isEmpty())
                text = QStringLiteral("0");
            break;
    }
    text.replace(QChar(','), QChar('.'));
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    // Width 5 is only a minimum: 3.14159 gives " 3.14" and 1234.5 gives "1234.50".
    return QString::asprintf("%5.2f", number);
}

std::optional<QByteArray> ExportLine(const ExportRow& row, QString* error) {
    QByteArray line;
    const QString sensor = DatabaseText(row.sensorCode);
    auto notANumber = [&](const QVariant& value) {
        *error = TranslateText("The value %1 of sensor %2 on %3 is not a number")
                     .arg(DatabaseText(value), sensor,
                          FormatDateTime(QStringLiteral("dd-mm-yyyy hh:nn"),
                                         DateTimeToQt(row.logTimestamp.toDouble())));
        return std::nullopt;
    };
    // All whole numbers are read before any is checked, so the first bad column in this order is
    // the one named.
    const std::optional<QString> sensorCode = WholeNumber(row.sensorCode);
    const std::optional<QString> areaCode = WholeNumber(row.areaCode);
    const std::optional<QString> type = WholeNumber(row.monitorType);
    const std::optional<QString> readCount = WholeNumber(row.readCount);
    if (!sensorCode)
        return notANumber(row.sensorCode);
    if (!areaCode)
        return notANumber(row.areaCode);
    if (!type)
        return notANumber(row.monitorType);
    if (!readCount)
        return notANumber(row.readCount);
    bool timeOk = false;
    // The timestamp is a day-based real and is turned into Unix seconds for its field.
    const double time = row.logTimestamp.toDouble(&timeOk);
    if (!timeOk)
        return notANumber(row.logTimestamp);

    const std::optional<QString> value = ExportNumber(row.logValue, ExportNumberKind::Value);
    const std::optional<QString> limMin = ExportNumber(row.limMin, ExportNumberKind::LowerLimit);
    const std::optional<QString> limMax = ExportNumber(row.limMax, ExportNumberKind::UpperLimit);
    const std::optional<QString> minValue = ExportNumber(row.logMinValue, ExportNumberKind::Value);
    const std::optional<QString> maxValue = ExportNumber(row.logMaxValue, ExportNumberKind::Value);
    if (!value)
        return notANumber(row.logValue);
    if (!limMin)
        return notANumber(row.limMin);
    if (!limMax)
        return notANumber(row.limMax);
    if (!minValue)
        return notANumber(row.logMinValue);
    if (!maxValue)
        return notANumber(row.logMaxValue);

    // Eleven fields in all, 82 characters when none is longer than its width.
    line += Field(*sensorCode, 9);
    line += Field(*sensorCode, 9);
    line += Field(*areaCode, 9);
    line += Field(QString::number(DateTimeToUnixSeconds(time)), 10);
    line += Field(*type, 2);
    line += Field(*value, 8);
    line += Field(*readCount, 3);
    line += Field(*limMin, 8);
    line += Field(*limMax, 8);
    line += Field(*minValue, 8);
    line += Field(*maxValue, 8);
    return line;
}

ExportResult RunExport(const QSqlDatabase& database, const ExportSettings& settings, int firstDay,
                       int lastDay, ExportProgress& progress) {
    ExportResult result;
    // Checked before the database is touched, so a bad folder gets its own outcome and nothing is
    // written.
    if (const QString problem = ExportDirectoryProblem(settings.dir); !problem.isEmpty()) {
        result.outcome = ExportOutcome::NoDirectory;
        result.error = problem;
        return result;
    }
    const QDir dir(settings.dir);
    // Clears the status line before the run starts.
    progress.SetProgress(QString(), 0);
    auto fail = [&result](const QString& error) {
        result.outcome = ExportOutcome::Failed;
        result.error = error;
        return result;
    };
    if (!database.isOpen())
        return fail(TranslateText("The database is not open."));

    QString error;
    {
        QSqlQuery count(database);
        // lastDay + 1 because the query's upper bound is exclusive.
        if (!Prepare(count, kCountQuery, firstDay, lastDay + 1, &error))
            return fail(error);
        // No row from the count means no days. The loop below then never runs, and the run ends
        // Done with no files.
        result.days = count.next() ? count.value(0).toInt() : 0;
    }
    // The arguments are position, max and min, so the bar runs from 0 to the day count.
    // SetProgress positions below are files written.
    progress.SetProgressRange(0, result.days, 0);

    // One day at a time, so a day's rows are all in hand before its file is written, whatever order the
    // database returns them in.
    for (int day = firstDay; day <= lastDay && result.days > 0; ++day) {
        // Asked before each day, so a day already started is always finished.
        if (progress.Cancelled()) {
            result.outcome = ExportOutcome::Cancelled;
            return result;
        }
        QSqlQuery rows(database);
        if (!Prepare(rows, kExportQuery, day, day + 1, &error))
            return fail(error);
        QByteArray lines;
        while (rows.next()) {
            // The status is set once per day, at its first row, so days without readings show
            // nothing.
            if (lines.isEmpty()) {
                progress.SetProgress(TranslateText("Exporting day:") + " " +
                                         FormatDateTime(QStringLiteral("dd-mm-yyyy"),
                                                        QDateTime(DayNumberToDate(day), QTime())),
                                     result.files);
            }
            ExportRow row;
            // The order must match the column order of kExportQuery, because values are read by
            // position.
            QVariant* columns[] = {&row.sensorCode,  &row.areaCode,   &row.logTimestamp, &row.monitorType,
                                   &row.logValue,    &row.readCount,  &row.limMin,       &row.limMax,
                                   &row.logMinValue, &row.logMaxValue};
            for (int i = 0; i < int(std::size(columns)); ++i)
                *columns[i] = rows.value(i);
            const std::optional<QByteArray> line = ExportLine(row, &error);
            if (!line)
                return fail(error);
            // Lines end with CR LF on every platform.
            lines += *line + "\r\n";
        }
        // A fetch error ends the row loop just as the last row would. Checking it here keeps a
        // day's partial lines from being written.
        if (rows.lastError().isValid())
            return fail(rows.lastError().text());
        // A day without readings writes no file and leaves any existing file of its name alone.
        if (lines.isEmpty())
            continue;
        // The system's own reason (a full disk, ...) goes with the file's name.
        if (!WriteFileAtomically(dir.filePath(ExportFileName(day, settings.zone)), lines,
                                 AtomicFileWriter::kDefaultMode, &error))
            return fail(error);
        ++result.files;
    }
    progress.SetProgress(TranslateText("End Export"), result.files);
    return result;
}
