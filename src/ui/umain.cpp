#include "ui/umain.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>

#include "alerts/add_message.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "i18n/translate_text.h"
#include "ui/form_position.h"
#include "ui/message_box_gui.h"

namespace {
constexpr int kMessageTextLimit = 200;
}

TMainFRM::TMainFRM(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainFRM");
    setWindowTitle(TranslateText(kApplicationTitle));
    GridMessages = new QTableWidget(0, 3, this);
    GridMessages->setObjectName("GridMessages");
    GridMessages->setHorizontalHeaderLabels(
        {TranslateText("Time"), TranslateText("Message Type"), TranslateText("Message")});
    GridMessages->horizontalHeader()->setStretchLastSection(true);
    GridMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMessages->verticalHeader()->hide();
    setCentralWidget(GridMessages);
    resize(800, 600);
    RestoreFormPosition(this, "MAIN");
    RegisterMainWindow(this);
}

TMainFRM::~TMainFRM() { UnregisterMainWindow(this); }

int TMainFRM::showMessageBox(const QString& text, const QString& caption, int flags) {
    return ShowQtMessageBox(this, text, caption, flags);
}

void TMainFRM::appendMessage(int kind, const QDateTime& time, const QString& text) {
    const int row = GridMessages->rowCount();
    GridMessages->insertRow(row);
    GridMessages->setItem(row, 0, new QTableWidgetItem(time.toString("HH:mm:ss")));
    GridMessages->setItem(row, 1, new QTableWidgetItem(TranslateText(MessageKindDescription(kind))));
    GridMessages->setItem(row, 2, new QTableWidgetItem(text.left(kMessageTextLimit)));
    GridMessages->scrollToBottom();
}

void TMainFRM::closeEvent(QCloseEvent* event) {
    try {
        SaveFormPosition(this, "MAIN");
    } catch (const std::exception& e) {
        // A settings file that cannot be written must not keep the window from closing.
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    UnregisterMainWindow(this);
    event->accept();
}
