/*
 * Runs the readings export in a modal dialog. The dialog remembers the date range between openings
 * and starts the export on a BackgroundJob with a database connection of its own. A GUI timer
 * polls an ExportProgressRelay every 50 ms: the worker writes into the relay under a mutex, and
 * the timer passes the changes on to the dialog's own SetProgressRange and SetProgress. When the
 * job ends, exportEnded shows either a summary with an Open folder button or an error message box.
 * A full bar goes back to empty four seconds later. Every way of closing the dialog cancels the
 * run.
 */
#include "gui/reports/export_window.h"

#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <array>
#include <mutex>

#include "core/foundation/background_job.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/readings_connection.h"
#include "gui/common/dialog_button.h"
#include "gui/common/translator.h"

namespace {
// How long a full progress bar stays before it is reset to empty.
constexpr int kResetAfterMs = 4000;
// The relay's polling interval: 20 polls a second.
constexpr int kRelayMs = 50;
}  // namespace

// The export's progress as the worker reports it, taken over by the window on its own thread: the worker
// never touches a widget, and the window shows the latest state a few times a second.
class ExportProgressRelay : public ExportProgress {
  public:
    // The run's control, set by the run itself before it reports anything.
    void setControl(const WorkControl* control) { control_ = control; }

    // Each update takes a new step number, so applyTo can tell which came last, the range or the
    // text.
    void SetProgressRange(int position, int max, int min) override {
        std::lock_guard<std::mutex> lock(mutex_);
        range_ = {position, max, min};
        rangeStep_ = ++step_;
    }
    void SetProgress(const QString& text, int position) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = text;
        position_ = position;
        progressStep_ = ++step_;
    }
    // Before setControl there is no control, and this reports not cancelled.
    bool Cancelled() const override { return control_ && control_->cancelled(); }

    // Passes on to `window` what changed since the last call, in the order it happened.
    void applyTo(ExportProgress& window) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each part is passed on only if it changed since the last apply.
        if (rangeStep_ > applied_)
            window.SetProgressRange(range_[0], range_[1], range_[2]);
        // A text older than the last range change is dropped, because SetProgressRange on the
        // window already reset the text; with the range at step 3 and the text at step 2, only the
        // range goes on. A text newer than the range goes on after it.
        if (progressStep_ > applied_ && progressStep_ > rangeStep_)
            window.SetProgress(text_, position_);
        // Marks every step so far as applied, so a relay that has not changed makes the next call
        // do nothing.
        applied_ = step_;
    }

  private:
    const WorkControl* control_ = nullptr;  // read on the worker only
    std::mutex mutex_;
    quint64 step_ = 0, applied_ = 0, rangeStep_ = 0, progressStep_ = 0;
    std::array<int, 3> range_{};
    QString text_;
    int position_ = 0;
};

TExportFRM::TExportFRM(const QString& databasePath, TKelDictionary* dictionary, QWidget* parent)
    : QDialog(parent), databasePath_(databasePath) {
    setObjectName("ExportFRM");
    setWindowTitle(TranslatableText("Export sensors data"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    auto* dates = new QGridLayout;
    dates->setHorizontalSpacing(16);
    dates->setVerticalSpacing(4);
    const QDate today = DayNumberToDate(Today());
    // Each picker puts its caption in row 0 and its date edit in row 1 of its own column; the
    // edits start at today until FormShow loads the stored dates.
    auto picker = [&](const char* name, const char* labelName, const char* caption, int column) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(labelName);
        auto* edit = new QDateEdit(today, this);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat("dd-MM-yyyy");
        edit->setMinimumWidth(130);
        label->setBuddy(edit);
        dates->addWidget(label, 0, column);
        dates->addWidget(edit, 1, column);
        return edit;
    };
    DTP_DataIni = picker("DTP_DataIni", "Label1", TranslatableText("Initial date"), 0);
    DTP_DataEnd = picker("DTP_DataEnd", "Label2", TranslatableText("End date"), 1);
    // The spare third column takes the extra width, so the pickers stay at the left.
    dates->setColumnStretch(2, 1);
    layout->addLayout(dates);

    LDesc = new QLabel(this);
    LDesc->setObjectName("LDesc");
    // One line's height even while empty, so the window does not jump when a text appears.
    LDesc->setMinimumHeight(LDesc->fontMetrics().height());
    layout->addSpacing(4);
    layout->addWidget(LDesc);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);
    layout->addSpacing(8);

    BTN_Help = DialogButton(this, "BTN_Help", TranslatableText("&Help"));
    BTN_Export = DialogButton(this, "BTN_Export", TranslatableText("&Export"));
    BTNExit = DialogButton(this, "BTNExit", TranslatableText("&Exit"));
    BTN_Cancel = DialogButton(this, "BTN_Cancel", TranslatableText("&Cancel"));
    // Cancel stays hidden until a run starts; showRunning swaps it with Export.
    BTN_Cancel->setVisible(false);
    BTN_Export->setDefault(true);

    auto* summary = new QHBoxLayout;
    LSummary = new QLabel(this);
    LSummary->setObjectName("LSummary");
    LSummary->setWordWrap(true);
    LSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BTN_OpenFolder = DialogButton(this, "BTN_OpenFolder", TranslatableText("Open folder"));
    summary->addWidget(LSummary, 1);
    summary->addWidget(BTN_OpenFolder, 0, Qt::AlignTop);
    LSummary->setVisible(false);
    BTN_OpenFolder->setVisible(false);
    layout->addLayout(summary);
    layout->addLayout(DialogButtonRow({BTN_Help}, {BTN_Export, BTN_Cancel, BTNExit}));
    connect(BTN_Cancel, &QPushButton::clicked, this, &TExportFRM::BTN_CancelClick);
    connect(BTN_OpenFolder, &QPushButton::clicked, this, &TExportFRM::BTN_OpenFolderClick);
    job_ = new BackgroundJob(this);
    relayTimer_.setInterval(kRelayMs);
    // relay_ is null between runs, and then a timer tick does nothing.
    connect(&relayTimer_, &QTimer::timeout, this, [this] {
        if (relay_)
            relay_->applyTo(*this);
    });

    connect(BTN_Help, &QPushButton::clicked, this, &TExportFRM::BTNHelpClick);
    connect(BTN_Export, &QPushButton::clicked, this, &TExportFRM::BTN_ExportClick);
    connect(BTNExit, &QPushButton::clicked, this, &TExportFRM::BTNExitClick);

    // The reset timer starts once per full bar, and TimerPGTimer stops it again.
    TimerPG.setInterval(kResetAfterMs);
    connect(&TimerPG, &QTimer::timeout, this, &TExportFRM::TimerPGTimer);

    Translator = TranslateDialog(this, dictionary);
    setMinimumWidth(380);
    adjustSize();
}

TExportFRM::~TExportFRM() {
    // An export still running is stopped at its next day without waiting for it.
    job_->abandon();
}

bool TExportFRM::exportRunning() const {
    return job_->running();
}

void TExportFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // shown_ makes FormShow run once per opening, not on every show event; done clears it, so the
    // next opening reads the stored dates again.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TExportFRM::done(int result) {
    // Every way out (Exit, Escape, the title bar's close) passes here.
    job_->cancel();
    if (shown_) {
        shown_ = false;
        FormClose();
    }
    QDialog::done(result);
}

void TExportFRM::FormShow() {
    const QString today = QString::number(Today());
    // A missing setting defaults to today's day number, passed as text.
    DTP_DataIni->setDate(DayNumberToDate(ReadSetting(kExportStart, today).toInt()));
    DTP_DataEnd->setDate(DayNumberToDate(ReadSetting(kExportEnd, today).toInt()));
}

void TExportFRM::FormClose() {
    // A failed write is reported, but the dialog still closes, since done goes on to QDialog::done
    // after this returns.
    try {
        WriteSetting(kExportStart, WholeDay(DateFromQt(DTP_DataIni->date())));
        WriteSetting(kExportEnd, WholeDay(DateFromQt(DTP_DataEnd->date())));
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), TranslateText("Error"), MessageBox::IconError, 0);
    }
}

void TExportFRM::BTN_ExportClick() {
    RunExport();
}

void TExportFRM::BTNExitClick() {
    close();
}

void TExportFRM::BTNHelpClick() {
    ShowHelp(QStringLiteral("/export_values.htm"));
}

void TExportFRM::TimerPGTimer() {
    TimerPG.stop();
    SetProgressRange(0, 100, 0);
}

void TExportFRM::SetProgressRange(int position, int max, int min) {
    minimum_ = min;
    // A maximum below the minimum is raised to it; for example, min 0 and max -5 give the range 0
    // to 0.
    maximum_ = std::max(min, max);
    // An empty range would make the bar an endless busy indicator; it shows full instead.
    if (maximum_ > minimum_)
        ProgressBar->setRange(minimum_, maximum_);
    else
        ProgressBar->setRange(0, 1);
    // A new range also clears the text and puts the bar at the given position.
    SetProgress(QString(), position);
}

void TExportFRM::SetProgress(const QString& text, int position) {
    // The position is clamped into the range; for example, 120 in 0 to 100 shows 100 and starts
    // the reset timer.
    position = std::clamp(position, minimum_, maximum_);
    // For an empty range, the bar was set to 0 to 1, so 1 shows it full.
    ProgressBar->setValue(maximum_ > minimum_ ? position : 1);
    LDesc->setText(text);
    // Reaching the maximum starts the reset; for an empty range every position is the maximum.
    // TimerPGTimer then calls SetProgressRange(0, 100, 0), which empties the bar and the text.
    if (position == maximum_)
        TimerPG.start();
}

void TExportFRM::RunExport() {
    // A second Export click during a run is ignored.
    if (job_->running())
        return;
    // The settings and dates are read here on the GUI thread; the worker gets copies.
    const ExportSettings settings = ReadExportSettings();
    const int firstDay = WholeDay(DateFromQt(DTP_DataIni->date()));
    const int lastDay = WholeDay(DateFromQt(DTP_DataEnd->date()));
    // A new relay for each run, so a report from an earlier run goes to that run's relay only.
    relay_ = std::make_shared<ExportProgressRelay>();
    auto result = std::make_shared<ExportResult>();
    job_->start(
        [relay = relay_, result, settings, firstDay, lastDay, path = databasePath_](WorkControl& control) {
            relay->setControl(&control);
            // A connection of its own: the export only reads, beside the station's saves. One that does
            // not open is told by the export as a database that is not open.
            ReadingsConnection connection;
            QString error;
            // The open error is not checked here; ::RunExport gets the connection's database
            // either way.
            connection.open(path, &error);
            *result = ::RunExport(connection.database(), settings, firstDay, lastDay, *relay);
        },
        [this, result] { exportEnded(*result); });
    // Kept for the summary and for Open folder.
    exportedDir_ = settings.dir;
    showRunning(true);
}

void TExportFRM::exportEnded(const ExportResult& result) {
    // Polling stops first, then a last apply shows the final progress before the summary.
    relayTimer_.stop();
    if (relay_)
        relay_->applyTo(*this);
    // Releasing the relay makes later timer ticks do nothing until the next run.
    relay_.reset();
    showRunning(false);
    switch (result.outcome) {
        case ExportOutcome::Done:
        case ExportOutcome::Cancelled: {
            // For example, 12 files give "12 files written to" followed by the folder in the
            // platform's native path form.
            QString summary = QString::number(result.files) + " " + TranslateText("files written to") + " " +
                              QDir::toNativeSeparators(exportedDir_);
            // A cancelled run still reports the files written before the cancel.
            if (result.outcome == ExportOutcome::Cancelled)
                summary = TranslateText("Export cancelled.") + " " + summary;
            LSummary->setText(summary);
            LSummary->setVisible(true);
            BTN_OpenFolder->setVisible(true);
            break;
        }
        // Both of these show result.error in a message box and leave the summary hidden.
        case ExportOutcome::NoDirectory:
        case ExportOutcome::Failed:
            ShowMessageBox(result.error, TranslateText("Error"), MessageBox::IconError, 0);
            break;
    }
}

// When a run ends, only the buttons are swapped back; exportEnded decides about the summary.
void TExportFRM::showRunning(bool running) {
    BTN_Export->setVisible(!running);
    BTN_Export->setEnabled(!running);
    BTN_Cancel->setVisible(running);
    if (running) {
        LSummary->setVisible(false);
        BTN_OpenFolder->setVisible(false);
        relayTimer_.start();
    }
}

void TExportFRM::BTN_CancelClick() {
    // This only asks the job to stop; exportEnded follows when the job ends.
    job_->cancel();
}

void TExportFRM::BTN_OpenFolderClick() {
    // Opens the export folder with the desktop's default handler.
    OpenWithDesktop(QUrl::fromLocalFile(exportedDir_));
}
