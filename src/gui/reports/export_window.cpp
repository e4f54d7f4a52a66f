#include "gui/reports/export_window.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/busy_cursor.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/readings_connection.h"
#include "gui/common/dialog_button.h"
#include "gui/common/translator.h"

namespace {
constexpr int kResetAfterMs = 4000;
}  // namespace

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
    BTN_Export->setDefault(true);
    layout->addLayout(DialogButtonRow({BTN_Help}, {BTN_Export, BTNExit}));

    connect(BTN_Help, &QPushButton::clicked, this, &TExportFRM::BTNHelpClick);
    connect(BTN_Export, &QPushButton::clicked, this, &TExportFRM::BTN_ExportClick);
    connect(BTNExit, &QPushButton::clicked, this, &TExportFRM::BTNExitClick);

    TimerPG.setInterval(kResetAfterMs);
    connect(&TimerPG, &QTimer::timeout, this, &TExportFRM::TimerPGTimer);

    Translator = TranslateDialog(this, dictionary);
    setMinimumWidth(380);
    adjustSize();
}

void TExportFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TExportFRM::done(int result) {
    // Every way out (Exit, Escape, the title bar's close) passes here.
    if (shown_) {
        shown_ = false;
        FormClose();
    }
    QDialog::done(result);
}

void TExportFRM::FormShow() {
    const QString today = QString::number(Today());
    DTP_DataIni->setDate(DayNumberToDate(ReadSetting(kExportStart, today).toInt()));
    DTP_DataEnd->setDate(DayNumberToDate(ReadSetting(kExportEnd, today).toInt()));
}

void TExportFRM::FormClose() {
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
    maximum_ = std::max(min, max);
    // An empty range would make the bar an endless busy indicator; it shows full instead.
    if (maximum_ > minimum_)
        ProgressBar->setRange(minimum_, maximum_);
    else
        ProgressBar->setRange(0, 1);
    SetProgress(QString(), position);
}

void TExportFRM::SetProgress(const QString& text, int position) {
    position = std::clamp(position, minimum_, maximum_);
    ProgressBar->setValue(maximum_ > minimum_ ? position : 1);
    LDesc->setText(text);
    if (position == maximum_)
        TimerPG.start();
    // The export runs on this thread: show each step as it happens.
    LDesc->repaint();
    ProgressBar->repaint();
}

void TExportFRM::RunExport() {
    const ExportSettings settings = ReadExportSettings();
    ExportResult result;
    {
        BusyCursor busy;
        BTN_Export->setEnabled(false);
        // A connection of its own: the export only reads, beside the station's saves. One that does not
        // open is told by the export as a database that is not open.
        ReadingsConnection connection;
        QString error;
        connection.open(databasePath_, &error);
        result = ::RunExport(connection.database(), settings, WholeDay(DateFromQt(DTP_DataIni->date())),
                             WholeDay(DateFromQt(DTP_DataEnd->date())), *this);
        BTN_Export->setEnabled(true);
    }
    switch (result.outcome) {
        case ExportOutcome::Done:
            break;
        case ExportOutcome::NoDirectory:
        case ExportOutcome::Failed:
            ShowMessageBox(result.error, TranslateText("Error"), MessageBox::IconError, 0);
            break;
    }
}
