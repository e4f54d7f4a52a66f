/*
 * Makes a named, parented push button that does not become the default when it gets focus.
 */
#include "ui/dialog_button.h"

#include <QPushButton>

QPushButton* DialogButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}
