#pragma once

#include <QFont>
#include <QString>

// The reports' font: Arial where the system has it under an Arial-compatible name (Liberation Sans,
// Arimo), else the system's sans-serif.
inline constexpr char kReportFontFamily[] = "Liberation Sans";

QFont ReportFont(double pointSize, bool bold = false, bool italic = false);
