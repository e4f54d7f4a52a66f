#include "core/foundation/messages_model.h"

#include <QFont>
#include <QSet>
#include <functional>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/i18n/translate_text.h"

MessagesModel::MessagesModel(QObject* parent) : QAbstractTableModel(parent) {}

void MessagesModel::open() {
    beginResetModel();
    entries_.clear();
    lastIdx_ = 0;
    open_ = true;
    endResetModel();
}

void MessagesModel::close() {
    beginResetModel();
    entries_.clear();
    open_ = false;
    endResetModel();
}

void MessagesModel::append(int kind, const QDateTime& time, const QString& text, qint64 alarmId) {
    if (!open_)
        return;
    const int row = int(entries_.size());
    beginInsertRows(QModelIndex(), row, row);
    Entry entry{++lastIdx_, time, kind,
                TranslateText(MessageKindDescription(kind)).left(kKindDescriptionLength),
                text.left(kDescriptionLength)};
    entry.alarmId = alarmId;
    // A later entry of an alarm already acknowledged (the excursion goes on) is acknowledged too.
    for (const Entry& e : entries_) {
        if (alarmId != 0 && e.alarmId == alarmId && e.acknowledged) {
            entry.acknowledged = true;
            entry.acknowledgement = e.acknowledgement;
            break;
        }
    }
    entries_.push_back(entry);
    endInsertRows();
}

void MessagesModel::markAcknowledged(qint64 alarmId, const QString& acknowledgement) {
    if (alarmId == 0)
        return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.alarmId != alarmId)
            continue;
        e.acknowledged = true;
        e.acknowledgement = acknowledgement;
        emit dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
    }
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
    const int newest = entries_.back().idx;
    // Entries are appended in number order; removed from the back, so row numbers ahead stay valid. Of
    // an open alarm the newest entry stays, enough to acknowledge it: a long excursion logs every reading.
    QSet<qint64> alarmsSeen;
    for (int row = int(entries_.size()) - 1; row >= 0; --row) {
        const Entry& e = entries_[size_t(row)];
        const bool newestOfOpenAlarm = e.alarmId != 0 && !e.acknowledged && !alarmsSeen.contains(e.alarmId);
        if (e.alarmId != 0)
            alarmsSeen.insert(e.alarmId);
        if (e.idx >= newest - kKeptBehindNewest || newestOfOpenAlarm)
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
        return colour ? QVariant(*colour) : QVariant();
    }
    // The kinds' colours are light: a dark theme's light text would vanish on them.
    if (role == Qt::ForegroundRole)
        return MessageKindColor(e.kind) ? QVariant(QColor(Qt::black)) : QVariant();
    if (e.alarmId != 0 && role == Qt::FontRole && !e.acknowledged) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (e.alarmId != 0 && role == Qt::ToolTipRole) {
        return e.acknowledged ? e.acknowledgement
                              : TranslateText("Alarm not acknowledged: double-click to acknowledge it.");
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
        case IDX:
            return e.idx;
        case MSGTIME:
            return role == Qt::EditRole ? QVariant(e.time) : QVariant(e.time.toString("HH:mm:ss"));
        case MSGTYPE:
            return e.kind;
        case MSGTYPEDESC:
            return e.kindDescription;
        case MSGDESC:
            return e.text;
        default:
            return QVariant();
    }
}

QVariant MessagesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    // The field behind a column, whatever language its caption is in (saved grid layouts use it).
    if (role == Qt::UserRole) {
        static const char* const kFields[] = {"IDX", "MSGTIME", "MSGTYPE", "MSGTYPEDESC", "MSGDESC"};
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
