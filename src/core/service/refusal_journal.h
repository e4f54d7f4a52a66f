#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// Refused control requests are journaled at most once a minute, so a flood of them cannot flood the
// journal: the first is told at once, those within the minute after it are counted and told as one line
// once the minute is over. Times come from the clock in force.
class RefusalJournal {
  public:
    static constexpr qint64 kQuietMs = 60000;

    // A request from peer was refused: the line to journal now, if any.
    std::optional<QString> refused(const QString& peer);
    // The line with the count of refusals held back, once the minute since the last line is over; nothing
    // before that or when none was held back.
    std::optional<QString> heldBack();
    // Milliseconds until the held-back line is due (0 when due now); nothing when none waits.
    std::optional<qint64> msUntilDue() const;

  private:
    QString countLine() const;

    std::optional<qint64> lastLineAt_;
    int heldBack_ = 0;
    QString lastPeer_;
};
