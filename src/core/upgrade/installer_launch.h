#pragma once

#include <QString>
#include <optional>

// Starts a downloaded installer as a program of its own, detached from the station and working in its
// folder, after checking once more that it is the file that was published (its SHA-256). Nothing when it
// started; otherwise the reason, in the user's language.
std::optional<QString> StartInstaller(const QString& path, const QString& sha256Hex);
