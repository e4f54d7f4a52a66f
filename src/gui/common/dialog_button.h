#pragma once

#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QWidget;

// A push button of a dialog's button row, named for the translator and the tests. It does not press
// itself on Enter: only the one a dialog makes its default does.
QPushButton* DialogButton(QWidget* parent, const char* name, const char* caption);

// A dialog's button row: the left group (Help, record buttons), room, then the right group (Cancel, OK).
QHBoxLayout* DialogButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right);
