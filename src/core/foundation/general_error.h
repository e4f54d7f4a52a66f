#pragma once

#include <QString>
#include <functional>

// The report of a failure that no step caught (for example during data-module start-up). Always written
// to standard error and, when debugging is on, to the debug log; the window library adds a box.
void ReportGeneralError(const QString& message);

// The window library's way to show the general error box; nullptr removes it.
void SetGeneralErrorPresenter(std::function<void(const QString& message)> presenter);
