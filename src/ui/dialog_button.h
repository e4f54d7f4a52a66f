#pragma once

class QPushButton;
class QWidget;

// A push button of a dialog's button row, named for the translator and the tests. It does not press
// itself on Enter: only the one a dialog makes its default does.
QPushButton* DialogButton(QWidget* parent, const char* name, const char* caption);
