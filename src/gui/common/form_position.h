#pragma once

#include <QString>

class QWidget;

// Window placement of a window in the user's INI file, section FORM_<name>.
void SaveFormPosition(QWidget* window, const QString& name);
// Restores a saved placement when the screen has the same width or the same height as when it was saved;
// the window, placed or not, is then fitted into the screen's available area.
void RestoreFormPosition(QWidget* window, const QString& name);
