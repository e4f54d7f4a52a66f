/*
 * Builds the status band: an All button and one checkable button per sensor state, then labels for
 * the transceiver link, the database and the last save. The state buttons work as one exclusive
 * filter through choose, which stores filter_, sets every check mark and emits filterChosen.
 * showCounts reads the counts from SensorStates on each of its change signals and on every resize.
 * It falls back to number-only texts when the full texts do not fit. Without a SensorStates the
 * counts come from a default-built SensorCounts.
 */
#include "gui/main_window/status_band.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "core/alerts/sensor_states.h"
#include "core/foundation/clock.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"
#include "gui/main_window/cell_state_look.h"
#include "gui/main_window/live_grid_model.h"

namespace {

QToolButton* BandButton(QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A count cut short tells nothing: the band keeps each whole.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QLabel* BandLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Maps a filter to its field of the counts; any filter not listed, LiveGridModel::kInRange among
// them, falls to the in-range count.
int CountOf(const SensorCounts& counts, int filter) {
    switch (filter) {
        case kSensorInAlarm:
            return counts.inAlarm;
        case kSensorAcknowledged:
            return counts.acknowledged;
        case kSensorWaiting:
            return counts.waiting;
        case kSensorSilent:
            return counts.silent;
        case kSensorLowBattery:
            return counts.lowBattery;
        default:
            return counts.inRange;
    }
}

}  // namespace

StatusBand::StatusBand(const SensorStates* states, QWidget* parent) : QWidget(parent), states_(states) {
    setObjectName("StatusBand");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(2);
    all_ = BandButton(this, "BandAll");
    all_->setText(TranslateText("All"));
    all_->setChecked(true);
    // All always chooses kAllSensors, even when that is already the filter, so a second click
    // leaves it checked instead of toggling it off.
    connect(all_, &QToolButton::clicked, this, [this] { choose(LiveGridModel::kAllSensors); });
    layout->addWidget(all_);
    addCount("BandInAlarm", kSensorInAlarm, TranslatableText("In alarm: %1"), int(CellState::Alarm));
    addCount("BandAcknowledged", kSensorAcknowledged, TranslatableText("Acknowledged: %1"),
             int(CellState::Acknowledged));
    addCount("BandWaiting", kSensorWaiting, TranslatableText("Alarm delay: %1"), int(CellState::Waiting));
    addCount("BandSilent", kSensorSilent, TranslatableText("Silent: %1"), int(CellState::Silent));
    addCount("BandLowBattery", kSensorLowBattery, TranslatableText("Low battery: %1"),
             int(CellState::LowBattery));
    // The in-range button uses the grid model's own filter value, not a sensor-state constant;
    // CountOf sends it to its default case.
    addCount("BandInRange", LiveGridModel::kInRange, TranslatableText("In range: %1"),
             int(CellState::InRange));
    layout->addStretch(1);
    // The link and the database on two short lines, so the counts keep their room.
    auto* lines = new QGridLayout();
    lines->setContentsMargins(8, 0, 0, 0);
    lines->setHorizontalSpacing(12);
    lines->setVerticalSpacing(0);
    link_ = BandLabel(this, "BandTransceiver");
    database_ = BandLabel(this, "BandDatabase");
    save_ = BandLabel(this, "BandSave");
    save_->setText(TranslateText("Not saved yet"));
    lines->addWidget(link_, 0, 0);
    lines->addWidget(database_, 1, 0);
    lines->addWidget(save_, 1, 1);
    layout->addLayout(lines);
    // Both lines start as not connected until the owner reports otherwise.
    showTransceiverState(false);
    showDatabaseState(false);
    // A null states is accepted; then only resizes redraw the counts.
    if (states_)
        connect(states_, &SensorStates::changed, this, &StatusBand::showCounts);
    // The first fill, so the buttons have texts before any change or resize arrives.
    showCounts();
}

void StatusBand::addCount(const char* name, int filter, const char* text, int state) {
    QToolButton* button = BandButton(this, name);
    button->setIcon(StateMarker(CellState(state), true));
    connect(button, &QToolButton::clicked, this,
            [this, filter] { choose(filter == filter_ ? LiveGridModel::kAllSensors : filter); });
    layout()->addWidget(button);
    // text is kept as the source string, so each showCounts can translate it anew.
    counts_.push_back(Count{button, filter, text});
}

void StatusBand::choose(int filter) {
    filter_ = filter;
    // The click has already toggled its own button; setting every button here leaves only the
    // chosen one checked.
    all_->setChecked(filter == LiveGridModel::kAllSensors);
    for (const Count& count : counts_)
        count.button->setChecked(count.filter == filter);
    emit filterChosen(filter);
}

void StatusBand::showCounts() {
    const SensorCounts counts = states_ ? states_->counts() : SensorCounts{};
    for (const Count& count : counts_) {
        const int n = CountOf(counts, count.filter);
        const QString full = TranslateText(count.text).arg(n);
        count.button->setText(full);
        count.button->setToolTip(full + "\n" +
                                 TranslateText("Shows only these sensors; click again to show all of them."));
        // A count that needs someone's attention stands out.
        QFont font = count.button->font();
        // In-range is never bold: those sensors need no attention.
        font.setBold(n > 0 && count.filter != LiveGridModel::kInRange);
        count.button->setFont(font);
    }
    // Where the whole texts do not fit (a narrow window, a longer language), each count keeps its sign and
    // number, the text moving to its hint, so the link and database lines stay whole.
    compact_ = layout()->sizeHint().width() > width();
    if (compact_) {
        for (const Count& count : counts_)
            count.button->setText(QString::number(CountOf(counts, count.filter)));
    }
}

void StatusBand::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can change whether the full texts fit, so the counts are redone.
    showCounts();
}

void StatusBand::showTransceiverState(bool open) {
    link_->setText(open ? TranslateText("Transceiver: connected")
                        : TranslateText("Transceiver: not connected"));
}

void StatusBand::showDatabaseState(bool connected) {
    database_->setText(connected ? TranslateText("Database: connected")
                                 : TranslateText("Database: not connected"));
}

void StatusBand::showSave(bool stored) {
    // The time shown is taken when this is called, so the caller calls it as the save ends.
    const QString time = FormatDateTime("hh:nn", Now());
    save_->setText(stored ? TranslateText("Saved at %1").arg(time)
                          : TranslateText("Save failed at %1").arg(time));
}
