/*
 * Turns the program's MessageBox flags into a QMessageBox and the pressed button back into a
 * MessageBox result. While scripted answers are queued, each call takes the next one and records
 * the box's caption and text instead of showing it. The queue and the record list are shared by
 * the three public functions: a test scripts answers, drives the window, then takes the recorded
 * boxes.
 */
#include "gui/common/message_box_gui.h"

#include <QMessageBox>
#include <QQueue>
#include <QStringList>

#include "core/foundation/window_interface.h"

namespace {
QQueue<int> scriptedAnswers;
QStringList answeredBoxes;

QMessageBox::Icon IconOf(int flags) {
    // Only the icon bits count; an icon value outside the four known ones shows no icon.
    switch (flags & MessageBox::IconMask) {
        case MessageBox::IconError:
            return QMessageBox::Critical;
        case MessageBox::IconQuestion:
            return QMessageBox::Question;
        case MessageBox::IconWarning:
            return QMessageBox::Warning;
        case MessageBox::IconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(int flags) {
    switch (flags & MessageBox::ButtonMask) {
        case MessageBox::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageBox::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageBox::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

int ResultOf(int button) {
    switch (button) {
        case QMessageBox::Yes:
            return MessageBox::ResultYes;
        case QMessageBox::No:
            return MessageBox::ResultNo;
        case QMessageBox::Cancel:
            return MessageBox::ResultCancel;
        default:
            return MessageBox::ResultOk;
    }
}
}  // namespace

int ShowQtMessageBox(QWidget* parent, const QString& text, const QString& caption, int flags) {
    if (!scriptedAnswers.isEmpty()) {
        answeredBoxes << caption + ": " + text;
        // The scripted value is returned as given; it is not checked against the buttons the flags
        // offer.
        return scriptedAnswers.dequeue();
    }
    QMessageBox box(IconOf(flags), caption, text, ButtonsOf(flags), parent);
    return ResultOf(box.exec());
}

void ScriptNextMessageBoxAnswer(int result) {
    scriptedAnswers.enqueue(result);
}

QStringList TakeScriptedMessageBoxes() {
    QStringList boxes = answeredBoxes;
    answeredBoxes.clear();
    return boxes;
}
