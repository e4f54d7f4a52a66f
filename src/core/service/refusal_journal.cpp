/*
 * Keeps one journal line per minute: refused either returns a line or counts the refusal, and
 * heldBack, timed by msUntilDue, returns the count once the minute ends.
 */
#include "core/service/refusal_journal.h"

#include "core/foundation/clock.h"
#include "core/i18n/translate_text.h"

std::optional<QString> RefusalJournal::refused(const QString& peer) {
    const qint64 now = NowMSecs();
    lastPeer_ = peer;
    // Within kQuietMs of the last line, the refusal is only counted; lastPeer_ still updates for
    // the count line.
    if (lastLineAt_ && now - *lastLineAt_ < kQuietMs) {
        ++heldBack_;
        return std::nullopt;
    }
    // Those held back since the last line are counted in with this one.
    QString line = TranslateText("Control request refused from user id") + " " + peer;
    // Example: three held back, then one past the minute: the count becomes 4 and replaces the
    // single-peer line.
    if (heldBack_ > 0) {
        ++heldBack_;
        line = countLine();
    }
    heldBack_ = 0;
    lastLineAt_ = now;
    return line;
}

std::optional<QString> RefusalJournal::heldBack() {
    const std::optional<qint64> due = msUntilDue();
    if (!due || *due > 0)
        return std::nullopt;
    const QString line = countLine();
    heldBack_ = 0;
    lastLineAt_ = NowMSecs();
    return line;
}

std::optional<qint64> RefusalJournal::msUntilDue() const {
    if (heldBack_ == 0 || !lastLineAt_)
        return std::nullopt;
    return qMax<qint64>(0, *lastLineAt_ + kQuietMs - NowMSecs());
}

QString RefusalJournal::countLine() const {
    return TranslateText("Control requests refused since the last report: %1, the last from user id %2")
        .arg(heldBack_)
        .arg(lastPeer_);
}
