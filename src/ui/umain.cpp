/*
 * Builds the main window around a read-only table of the message log and keeps it up to date with
 * the log. The constructor opens the model, hides the id and type columns, translates the form
 * when a station supplies a dictionary, restores the saved position, starts a one-minute clean
 * timer, subscribes to the log and registers itself. closeEvent undoes these steps before the
 * window goes, and the destructor unregisters it once more.
 */
#include "ui/umain.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableView>

#include "alerts/add_message.h"
#include "alerts/message_log.h"
#include "alerts/messages_model.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "app/station.h"
#include "i18n/kel_translator.h"
#include "i18n/translate_text.h"
#include "ui/form_position.h"
#include "ui/message_box_gui.h"

namespace {
// One minute between calls to the message table clean-up.
constexpr int kCleanIntervalMs = 60000;
}

TMainFRM::TMainFRM(Station* station, QWidget* parent) : QMainWindow(parent), station_(station) {
    setObjectName("MainFRM");
    setWindowTitle(TranslatableText("Halvern Vandrelix"));
    TableMessages = new MessagesModel(this);
    TableMessages->open();
    GridMessages = new QTableView(this);
    GridMessages->setObjectName("GridMessages");
    GridMessages->setModel(TableMessages);
    // Only the id and type columns are hidden; the last visible column stretches to fill the
    // width.
    for (int column : {int(MessagesModel::IDX), int(MessagesModel::MSGTYPE)})
        GridMessages->hideColumn(column);
    GridMessages->horizontalHeader()->setStretchLastSection(true);
    GridMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMessages->verticalHeader()->hide();
    setCentralWidget(GridMessages);
    Translator = new TKelTranslator(this);
    Translator->setObjectName("Translator");
    Translator->SetSettings({";Hint;0;", ";Caption;0;", ";Items;0;", ";Descriptions;0;", ";DisplayLabel;0;",
                             "QAbstractSeries;Title;0;", "QChart;Caption;0;", "QTableView;Columns;0;"});
    // Without a station there is no dictionary, so the form keeps its untranslated texts.
    if (station_) {
        Translator->SetDictionary(&station_->MainDictionary);
        Translator->TranslateForm(this);
    }
    // The default size is set before the saved position is restored.
    resize(800, 600);
    RestoreFormPosition(this, "MAIN");
    TimerClean.setInterval(kCleanIntervalMs);
    connect(&TimerClean, &QTimer::timeout, this, &TMainFRM::TimerCleanTimer);
    TimerClean.start();
    // Connected with the window as context, so Qt queues the call onto the UI thread when the log
    // is written from another thread and drops the connection when the window is destroyed.
    connect(&MessageLog::instance(), &MessageLog::messageAdded, this, &TMainFRM::appendMessage);
    RegisterMainWindow(this);
}

TMainFRM::~TMainFRM() {
    // Also covers a window that is destroyed without being closed first.
    UnregisterMainWindow(this);
}

int TMainFRM::showMessageBox(const QString& text, const QString& caption, int flags) {
    return ShowQtMessageBox(this, text, caption, flags);
}

void TMainFRM::appendMessage(int kind, const QDateTime& time, const QString& text) {
    TableMessages->append(kind, time, text);
    // Keeps the newest entry in view.
    GridMessages->scrollToBottom();
}

void TMainFRM::TimerCleanTimer() {
    ::TimerCleanTimer(*TableMessages, nullptr);
}

void TMainFRM::closeEvent(QCloseEvent* event) {
    try {
        SaveFormPosition(this, "MAIN");
    } catch (const std::exception& e) {
        // A settings file that cannot be written must not keep the window from closing.
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    UnregisterMainWindow(this);
    // Stops log entries from reaching the model, which is closed two lines further down.
    disconnect(&MessageLog::instance(), nullptr, this, nullptr);
    TimerClean.stop();
    // The timer is stopped first, so no clean-up runs on a closed model.
    TableMessages->close();
    event->accept();
}
