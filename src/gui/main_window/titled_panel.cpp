/*
 * Turns a QFrame into a titled panel: a styled frame with a vertical layout that holds a bold
 * caption on top and a stretch beneath it.
 */
#include "gui/main_window/titled_panel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

void MakeTitledPanel(QFrame* panel, const char* caption) {
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 4, 6, 6);
    auto* title = new QLabel(caption, panel);
    title->setObjectName(panel->objectName() + "Caption");
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    // The stretch keeps the caption at the top when the frame is taller than its contents.
    layout->addStretch(1);
}
