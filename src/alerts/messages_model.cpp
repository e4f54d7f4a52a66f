/*
 * Keeps the in-memory message list behind the messages grid. append adds a numbered, truncated
 * entry, but only while the model is open, and TrimMessages drops entries that fall too far behind
 * the newest. data and headerData expose five columns with a background colour per kind.
 * TimerCleanTimer runs the chart purge each quarter hour and the trim on the hour.
 */
#include "alerts/messages_model.h"

#include <functional>

#include "alerts/add_message.h"
#include "app/clock.h"
#include "i18n/translate_text.h"

MessagesModel::MessagesModel(QObject* parent) : QAbstractTableModel(parent) {}

void MessagesModel::open() {
    beginResetModel();
    entries_.clear();
    // Numbering restarts at 1 on each open; close leaves lastIdx_ untouched.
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

void MessagesModel::append(int kind, const QDateTime& time, const QString& text) {
    if (!open_)
        return;
    const int row = int(entries_.size());
    beginInsertRows(QModelIndex(), row, row);
    // idx is pre-incremented, so the first entry after open gets 1. The caption and text are cut
    // to their column lengths.
    entries_.push_back(Entry{++lastIdx_, time, kind,
                             TranslateText(MessageKindDescription(kind)).left(kKindDescriptionLength),
                             text.left(kDescriptionLength)});
    endInsertRows();
}

void MessagesModel::TrimMessages() {
    if (!open_ || entries_.size() <= size_t(kKeptBehindNewest))
        return;
    const int newest = entries_.back().idx;
    // Entries are appended in number order; find the first one that stays.
    size_t firstKept = 0;
    // Keeps the entries numbered at least newest - kKeptBehindNewest. Were that constant 1000 with
    // newest 1500, entries 1..499 would go and 500..1500 would stay.
    while (firstKept < entries_.size() && entries_[firstKept].idx < newest - kKeptBehindNewest)
        ++firstKept;
    // Avoids an empty removal range, which beginRemoveRows does not accept.
    if (firstKept == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, int(firstKept) - 1);
    entries_.erase(entries_.begin(), entries_.begin() + qsizetype(firstKept));
    endRemoveRows();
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
    // The kind's colour fills every column of the row; kinds without a colour get the view's
    // default.
    if (role == Qt::BackgroundRole) {
        const auto colour = MessageKindColor(e.kind);
        return colour ? QVariant(*colour) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
        case IDX:
            return e.idx;
        case MSGTIME:
            // EditRole gives the full QDateTime, for sorting, while DisplayRole shows only the
            // clock time.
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
        // This order must match the column enum, because section indexes it directly.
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
        default:
            return std::nullopt;
    }
}

void TimerCleanTimer(MessagesModel& messages, const std::function<void()>& purgeChart) {
    const int minute = Now().time().minute();
    // Acts only at minutes 0, 15, 30 and 45. If it is called more than once within such a minute,
    // it acts each time.
    if (minute % 15 != 0)
        return;
    if (purgeChart)
        purgeChart();
    if (minute == 0)
        messages.TrimMessages();
}
