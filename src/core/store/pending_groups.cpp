/*
 * Writes and reads the recovery file of pending groups as text lines. Writing first gives each
 * quarter hour a batch id (Batches), renders the header, batch lines and one line per group
 * (FileText), and writes atomically. It then reads the file back and compares it group by group
 * with what was written (HoldsEveryGroup), removing the file on any mismatch. Reading takes a
 * batch line as the batch of the groups after it, and starts a new quarter hour whenever the time
 * or the batch differs from the line before.
 */
#include "core/store/pending_groups.h"

#include <QFile>
#include <QStringList>
#include <QUuid>
#include <cmath>
#include <set>

#include "core/foundation/safe_file.h"

namespace {
// Starts with '#', so the reader skips it like any comment line.
const char kHeader[] = "# DATAHORA;SENSORID;TIPO;RSSI;VALOR;CNT;VALOR_MIN;VALOR_MAX";
const QString kBatchPrefix = QStringLiteral("# BATCH;");
// Far beyond years of groups of a large station, yet a file no read turns into an exhausted memory.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// Seventeen significant digits make every double read back as the same value, which the read-back
// comparison depends on.
QString Exact(double v) {
    return QString::number(v, 'g', 17);
}

// NaN never equals itself, so two NaNs count as the same here; otherwise a NaN value would fail
// every read-back.
bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool Same(const CondensedGroup& a, const CondensedGroup& b) {
    return a.sensorId == b.sensorId && a.tipo == b.tipo && a.rssi == b.rssi && Same(a.valor, b.valor) &&
           Same(a.valorMin, b.valorMin) && Same(a.valorMax, b.valorMax) && a.cnt == b.cnt;
}

// The batch each quarter hour is written under: its own, or a new one shared by the quarter hours of
// this run until a time comes again (a clock set back), so a batch never holds one time twice.
std::vector<QString> Batches(const PendingGroups& pending) {
    std::vector<QString> batches;
    QString fresh;
    std::set<DateTimeReal> freshTimes;
    for (const QuarterHourGroups& quarter : pending) {
        if (!quarter.batch.isEmpty()) {
            batches.push_back(quarter.batch);
            continue;
        }
        // A new id is taken for the first quarter hour without a batch and whenever its time is
        // already in the current one. Example: new quarter hours at times 10, 11, 10 get ids A, A,
        // B. Quarter hours that keep their own batch do not touch fresh.
        if (fresh.isEmpty() || !freshTimes.insert(quarter.dataHora).second) {
            fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
            freshTimes = {quarter.dataHora};
        }
        batches.push_back(fresh);
    }
    return batches;
}

QByteArray FileText(const PendingGroups& pending, const std::vector<QString>& batches) {
    QByteArray text = QByteArray(kHeader) + '\n';
    QString batch;
    for (size_t i = 0; i < pending.size(); ++i) {
        const QuarterHourGroups& quarter = pending[i];
        // A batch line is written only when the batch changes, so consecutive quarter hours
        // sharing one batch sit under one line. Every batch here is non-empty, so the first
        // quarter hour always gets one.
        if (batches[i] != batch) {
            batch = batches[i];
            text += (kBatchPrefix + batch).toUtf8() + '\n';
        }
        for (const CondensedGroup& g : quarter.groups) {
            text += QStringList{Exact(quarter.dataHora), QString::number(g.sensorId),
                                QString::number(g.tipo), QString::number(g.rssi),
                                Exact(g.valor),          QString::number(g.cnt),
                                Exact(g.valorMin),       Exact(g.valorMax)}
                        .join(';')
                        .toUtf8() +
                    '\n';
        }
    }
    return text;
}

// The file read back holds exactly the groups written, in order, each under its time and batch.
bool HoldsEveryGroup(const PendingGroups& written, const std::vector<QString>& batches,
                     const PendingGroups& read) {
    // next walks the read quarter hours and inQuarter the group within one, skipping quarter hours
    // already used up. Matching goes group by group, so how the groups are split into quarter
    // hours does not matter, only their order, time and batch.
    auto next = read.begin();
    size_t inQuarter = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        for (const CondensedGroup& g : written[i].groups) {
            while (next != read.end() && inQuarter == next->groups.size()) {
                ++next;
                inQuarter = 0;
            }
            if (next == read.end() || next->batch != batches[i] ||
                !Same(next->dataHora, written[i].dataHora) || !Same(next->groups[inQuarter], g)) {
                return false;
            }
            ++inQuarter;
        }
    }
    while (next != read.end() && inQuarter == next->groups.size()) {
        ++next;
        inQuarter = 0;
    }
    // Any group left over in the file makes the check fail.
    return next == read.end();
}
}  // namespace

qint64 QuarterHourGroups::readings() const {
    qint64 n = 0;
    for (const CondensedGroup& g : groups)
        n += g.cnt;
    return n;
}

qint64 PendingReadings(const PendingGroups& pending) {
    qint64 n = 0;
    for (const QuarterHourGroups& quarter : pending)
        n += quarter.readings();
    return n;
}

bool WritePendingGroupsFile(const QString& path, const PendingGroups& pending, QString* error) {
    const std::vector<QString> batches = Batches(pending);
    // A failed write returns at once, with no read-back and no removal.
    if (!WriteFileAtomically(path, FileText(pending, batches), AtomicFileWriter::kDefaultMode, error))
        return false;
    QString readError;
    const std::optional<PendingGroups> read = ReadPendingGroupsFile(path, &readError);
    if (read && HoldsEveryGroup(pending, batches, *read))
        return true;
    *error = read ? QStringLiteral("%1 read back holds %2 of %3 readings")
                        .arg(path)
                        .arg(PendingReadings(*read))
                        .arg(PendingReadings(pending))
                  : QStringLiteral("%1 cannot be read back: %2").arg(path, readError);
    // Reached when the read-back fails or differs; error must not be null on this path.
    QFile::remove(path);
    return false;
}

std::optional<PendingGroups> ReadPendingGroupsFile(const QString& path, QString* error) {
    const FileRead file = ReadRegularFile(path, kMaxFileBytes);
    // An absent file gives nothing and leaves error untouched, unlike an unreadable one.
    if (file.absent)
        return std::nullopt;
    if (!file.ok()) {
        *error = file.error;
        return std::nullopt;
    }
    PendingGroups pending;
    QString batch;
    int lineNumber = 0;
    // trimmed also drops a trailing '\r', and the empty piece after the final newline is skipped
    // below.
    for (const QByteArray& bytes : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        ++lineNumber;
        // Checked before the '#' skip, since batch lines also begin with '#'.
        if (line.startsWith(kBatchPrefix)) {
            batch = line.mid(kBatchPrefix.size()).trimmed();
            continue;
        }
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split(';');
        bool ok = f.size() == 8;
        // Once a field fails, ok stays false and later fields are not parsed. A line with other
        // than eight fields, such as "1.5;3;0", fails at once.
        auto number = [&](int i) { return ok ? f[i].toDouble(&ok) : 0.0; };
        auto whole = [&](int i) { return ok ? f[i].toLongLong(&ok) : 0LL; };
        const double dataHora = number(0);
        CondensedGroup g;
        g.sensorId = qint32(whole(1));
        g.tipo = qint32(whole(2));
        g.rssi = whole(3);
        g.valor = number(4);
        g.cnt = qint32(whole(5));
        g.valorMin = number(6);
        g.valorMax = number(7);
        if (!ok) {
            *error = QStringLiteral("line %1 is not a condensed group").arg(lineNumber);
            return std::nullopt;
        }
        // A line with the same time and batch as the previous one joins its quarter hour; any
        // change opens a new one.
        if (pending.empty() || pending.back().dataHora != dataHora || pending.back().batch != batch) {
            pending.emplace_back();
            pending.back().dataHora = dataHora;
            pending.back().batch = batch;
        }
        pending.back().groups.push_back(g);
    }
    return pending;
}
