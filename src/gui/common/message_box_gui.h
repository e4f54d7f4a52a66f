#pragma once

#include <QString>

class QWidget;

// Shows a modal message box with the button set and icon of the flags (MessageBox::...) and returns
// the result of the button pressed.
int ShowQtMessageBox(QWidget* parent, const QString& text, const QString& caption, int flags);

// Window tests answer the next boxes instead of a person: each scripted answer is returned by one box,
// in order, and the box is not shown.
void ScriptNextMessageBoxAnswer(int result);
// Boxes that were answered from the script since the last call, as "caption: text".
QStringList TakeScriptedMessageBoxes();
