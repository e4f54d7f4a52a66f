#pragma once

#include <QString>
#include <optional>

#include "core/net/network_timeouts.h"

// Sends one plain-text message over SMTP. With empty addressees the stored settings apply (and nothing
// is sent while e-mail alerts are off: -4); otherwise the five given values are used as they are.
// 0 = handed to the server, -1 = failed (reported in the message log). The server's certificate is
// checked against the system's authorities plus the private one of the machine setting EMAIL_CAFILE, or
// of the file the caller names (the configuration dialog tries the file as typed; blank: none).
int SendEmail(const QString& host, int port, const QString& userName, const QString& password,
              const QString& addressees, const QString& subject, const QString& body,
              const std::optional<QString>& caFile = std::nullopt);

// As SendEmail with the stored settings, but to the second addressee list (EMAIL_TO2): where an alarm
// nobody acknowledged goes. -4 while e-mail alerts are off or that list is empty.
int SendEmailToSecondList(const QString& subject, const QString& body);

// The submission port used when the stored PORT is absent, not a whole number or out of range.
inline constexpr int kDefaultSmtpPort = 587;
// The port of the stored PORT text.
int EmailPortFromSetting(const QString& text);
