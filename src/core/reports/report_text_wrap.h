#pragma once

#include <QString>
#include <QStringList>

// A text broken into the lines a box widthMm wide holds in the reports' font: at word boundaries, inside
// a word only when the word alone is wider than the box. Measured in millimetres, so the layout that
// sizes a band and the painter that draws it on any device break it alike.
QStringList WrapReportText(const QString& text, double pointSize, bool bold, bool italic, double widthMm);
