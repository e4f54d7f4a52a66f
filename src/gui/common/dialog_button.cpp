/*
 * Builds dialog push buttons that a press of Enter does not trigger on its own, and a button row
 * whose two groups sit at opposite ends.
 */
#include "gui/common/dialog_button.h"

#include <QHBoxLayout>
#include <QPushButton>

QPushButton* DialogButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout* DialogButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : left)
        row->addWidget(widget);
    // The stretch takes all spare width, so the right group stays flush with the row's far edge.
    row->addStretch(1);
    for (QWidget* widget : right)
        row->addWidget(widget);
    return row;
}
