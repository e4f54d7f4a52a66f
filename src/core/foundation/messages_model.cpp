#include "core/foundation/messages_model.h"

#include <algorithm>

#include <QFont>
#include <QSet>
#include <functional>
#include <limits>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"

MessagesModel::MessagesModel(QObject* parent) : QAbstractTableModel(parent) {}

void MessagesModel::open() {
    beginResetModel();
    entries_.clear();
    acknowledged_.clear();
    lastIdx_ = 0;
    open_ = true;
    endResetModel();
}

void MessagesModel::close() {
    beginResetModel();
    entries_.clear();
    acknowledged_.clear();
    open_ = false;
    endResetModel();
}

namespace {

// The peak of a reading's kind: the highest above a maximum, the lowest below a minimum.
double PeakOf(int kind, double a, double b) {
    return kind == mkLimitMin ? qMin(a, b) : qMax(a, b);
}

QString ValueText(double value, const ExcursionReading& reading) {
    return FormatAlertNumber(value) + (reading.unit.isEmpty() ? QString() : " " + reading.unit);
}

}  // namespace

void MessagesModel::append(int kind, const QDateTime& time, const QString& text, qint64 alarmId,
                           const std::optional<ExcursionReading>& reading) {
    if (!open_)
        return;
    ++lastActivity_;
    if (reading) {
        const int row = excursionRowOf(kind, alarmId, *reading);
        if (row >= 0) {
            fold(row, time, text, alarmId, *reading);
            return;
        }
    }
    const int row = int(entries_.size());
    beginInsertRows(QModelIndex(), row, row);
    Entry entry;
    entry.idx = ++lastIdx_;
    entry.time = time;
    entry.kind = kind;
    entry.kindDescription = TranslateText(MessageKindDescription(kind)).left(kKindDescriptionLength);
    entry.text = text.left(kDescriptionLength);
    entry.alarmId = alarmId;
    entry.reading = reading;
    entry.peak = reading ? reading->value : 0;
    entry.latestTime = time;
    entry.firstActivity = entry.lastActivity = lastActivity_;
    // A later entry of an alarm already acknowledged (the excursion goes on) is acknowledged too, also
    // when the trim took the rows it was acknowledged on.
    if (const auto known = acknowledged_.find(alarmId); alarmId != 0 && known != acknowledged_.end()) {
        entry.acknowledged = true;
        entry.acknowledgement = known->second.first;
        entry.acknowledgedBy = known->second.second;
    }
    entries_.push_back(entry);
    endInsertRows();
}

int MessagesModel::excursionRowOf(int kind, qint64 alarmId, const ExcursionReading& reading) const {
    // Only the newest row of a sensor and measure can be an excursion still going on.
    for (int row = int(entries_.size()) - 1; row >= 0; --row) {
        const Entry& e = entries_[size_t(row)];
        if (alarmId != 0 && e.alarmId == alarmId)
            return e.kind == kind ? row : -1;
        if (!e.reading || e.reading->sensorId != reading.sensorId || e.reading->measure != reading.measure)
            continue;
        const bool sameStretch = e.kind == kind && e.reading->outSince == reading.outSince;
        // An alarm raised during the stretch (after the alarm delay) takes over the row.
        return sameStretch && (e.alarmId == 0 || e.alarmId == alarmId) ? row : -1;
    }
    return -1;
}

void MessagesModel::fold(int row, const QDateTime& time, const QString& text, qint64 alarmId,
                         const ExcursionReading& reading) {
    Entry& e = entries_[size_t(row)];
    // A row read back from the alarm table has no value of its own yet.
    e.peak = e.reading ? PeakOf(e.kind, e.peak, reading.value) : reading.value;
    e.reading = reading;
    e.text = text.left(kDescriptionLength);
    e.alarmId = alarmId;
    ++e.count;
    e.latestTime = time;
    e.lastActivity = lastActivity_;
    // Updated in place: a grid the user scrolled up stays where it is.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void MessagesModel::markAcknowledged(qint64 alarmId, const QString& acknowledgement, const QString& user) {
    if (alarmId == 0)
        return;
    acknowledged_[alarmId] = {acknowledgement, user};
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.alarmId != alarmId)
            continue;
        e.acknowledged = true;
        e.acknowledgement = acknowledgement;
        e.acknowledgedBy = user;
        emit dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
    }
}

bool MessagesModel::showsUnacknowledged(qint64 alarmId) const {
    return alarmId != 0 && std::any_of(entries_.rbegin(), entries_.rend(), [alarmId](const Entry& e) {
               return e.alarmId == alarmId && !e.acknowledged;
           });
}

qint64 MessagesModel::unacknowledgedAlarmAt(int row) const {
    if (row < 0 || row >= int(entries_.size()))
        return 0;
    const Entry& e = entries_[size_t(row)];
    return e.acknowledged ? 0 : e.alarmId;
}

void MessagesModel::TrimMessages() {
    if (!open_ || entries_.size() <= size_t(kKeptBehindNewest))
        return;
    const int oldestKept = entries_.back().idx - kKeptBehindNewest;
    // Rows are numbered in order; an excursion row that took a reading since the oldest kept row began is
    // as new as that row.
    quint64 keptSince = std::numeric_limits<quint64>::max();
    for (const Entry& e : entries_) {
        if (e.idx == oldestKept) {
            keptSince = e.firstActivity;
            break;
        }
    }
    // Removed from the back, so row numbers ahead stay valid. Of an open alarm the newest row stays,
    // enough to acknowledge it.
    QSet<qint64> alarmsSeen;
    for (int row = int(entries_.size()) - 1; row >= 0; --row) {
        const Entry& e = entries_[size_t(row)];
        const bool newestOfOpenAlarm = e.alarmId != 0 && !e.acknowledged && !alarmsSeen.contains(e.alarmId);
        if (e.alarmId != 0)
            alarmsSeen.insert(e.alarmId);
        if (e.idx >= oldestKept || e.lastActivity >= keptSince || newestOfOpenAlarm)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        entries_.erase(entries_.begin() + row);
        endRemoveRows();
    }
}

int MessagesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int MessagesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessagesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return QVariant();
    const Entry& e = entries_[size_t(index.row())];
    if (role == Qt::BackgroundRole) {
        const auto colour = MessageKindColor(e.kind);
        if (!colour)
            return QVariant();
        // Someone took charge of it: a pale form of its colour, so what still waits stands out.
        if (e.alarmId != 0 && e.acknowledged)
            return QColor::fromRgbF(0.35f * colour->redF() + 0.65f, 0.35f * colour->greenF() + 0.65f,
                                    0.35f * colour->blueF() + 0.65f);
        return QVariant(*colour);
    }
    // The kinds' colours are light: a dark theme's light text would vanish on them.
    if (role == Qt::ForegroundRole)
        return MessageKindColor(e.kind) ? QVariant(QColor(Qt::black)) : QVariant();
    if (e.alarmId != 0 && role == Qt::FontRole && !e.acknowledged) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (role == Qt::ToolTipRole)
        return toolTip(e);
    if (role == Qt::TextAlignmentRole &&
        (index.column() == READINGS || index.column() == LATEST || index.column() == PEAK))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return cell(e, index.column(), role);
}

QVariant MessagesModel::cell(const Entry& e, int column, int role) const {
    const bool raw = role == Qt::EditRole;
    switch (column) {
        case IDX:
            return e.idx;
        case MSGTIME:
            return raw ? QVariant(e.time) : QVariant(e.time.toString("HH:mm:ss"));
        case MSGTYPE:
            return e.kind;
        case MSGTYPEDESC:
            return e.kindDescription;
        case MSGDESC:
            return e.text;
        case READINGS:
            return e.reading ? QVariant(e.count) : QVariant();
        case LATEST:
            if (!e.reading)
                return QVariant();
            return raw ? QVariant(e.reading->value) : QVariant(ValueText(e.reading->value, *e.reading));
        case PEAK:
            if (!e.reading)
                return QVariant();
            return raw ? QVariant(e.peak) : QVariant(ValueText(e.peak, *e.reading));
        case ACKBY:
            if (!e.acknowledged)
                return QVariant();
            // Acknowledged before this window opened: the alarm table knows by whom, the row does not.
            return e.acknowledgedBy.isEmpty() && !raw ? TranslateText("Acknowledged") : e.acknowledgedBy;
        default:
            return QVariant();
    }
}

QString MessagesModel::toolTip(const Entry& e) const {
    QString tip;
    if (e.alarmId != 0)
        tip = e.acknowledged ? e.acknowledgement
                             : TranslateText("Alarm not acknowledged: double-click to acknowledge it.");
    if (e.reading && e.count > 1) {
        const QString span = TranslateText("%1 readings from %2 to %3.")
                                 .arg(e.count)
                                 .arg(e.time.toString("HH:mm:ss"), e.latestTime.toString("HH:mm:ss"));
        tip = tip.isEmpty() ? span : tip + "\n" + span;
    }
    return tip;
}

QVariant MessagesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    // The field behind a column, whatever language its caption is in (saved grid layouts use it).
    if (role == Qt::UserRole) {
        static const char* const kFields[] = {"IDX",    "MSGTIME", "MSGTYPE", "MSGTYPEDESC", "READINGS",
                                              "LATEST", "PEAK",    "ACKBY",   "MSGDESC"};
        return section >= 0 && section < ColumnCount ? QVariant(QString(kFields[section])) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
        case IDX:
            return QStringLiteral("IDX");
        case MSGTIME:
            return TranslateText("Time");
        case MSGTYPE:
            return QStringLiteral("MSGTYPE");
        case MSGTYPEDESC:
            return TranslateText("Message Type");
        case MSGDESC:
            return TranslateText("Message");
        case READINGS:
            return TranslateText("Readings");
        case LATEST:
            return TranslateText("Latest");
        case PEAK:
            return TranslateText("Peak");
        case ACKBY:
            return TranslateText("Acknowledged by");
        default:
            return QVariant();
    }
}

std::optional<QColor> MessageKindColor(int kind) {
    switch (kind) {
        case mkLimitMin:
            return QColor(0x33, 0x99, 0xEE);
        case mkLimitMax:
            return QColor(0xF8, 0x18, 0x18);
        case mkInformation:
            return QColor(0xCA, 0xFF, 0xCA);
        case mkWarning:
            return QColor(0xFF, 0xAA, 0x22);
        case mkSensorSilent:
            // Violet: apart from both limit colours and from the live grid's orange, light enough for
            // the dark text the row gets.
            return QColor(0xC8, 0xA2, 0xF0);
        default:
            return std::nullopt;
    }
}

void TimerCleanTimer(MessagesModel& messages, const std::function<void()>& purgeChart) {
    const int minute = Now().time().minute();
    if (minute % 15 != 0)
        return;
    if (purgeChart)
        purgeChart();
    if (minute == 0)
        messages.TrimMessages();
}
