#pragma once

class QWidget;

// Shows a window that may be hidden or minimised, keeps it maximised when it was, puts it above the others
// and asks the desktop to give it the focus (a desktop may only mark it as wanting attention).
void BringToFront(QWidget* window);
