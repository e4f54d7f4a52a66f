#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/net/network_timeouts.h"

// Client of the SMS gateway (HTTP). The gateway's base address is the machine setting SMS_GATEWAY, unless
// the caller names one (the configuration dialog tries the address as typed); a blank address is the
// built-in default.

// Sends one text to the phone list. With an empty user id the stored settings apply (and nothing is
// sent while SMS alerts are off: -4); otherwise the three given values are used as they are.
// 0 = the gateway confirmed, -1 = failed. Shows the gateway's reply when showResult is set.
int SendSMS(const QString& userId, const QString& password, const QString& phones, const QString& text,
            bool showResult, const std::optional<QString>& gateway = std::nullopt);
// As SendSMS with the stored settings, but to the second phone list (SMS_CELLPHONES2): where an alarm
// nobody acknowledged goes. -4 while SMS alerts are off or that list is empty.
int SendSMSToSecondList(const QString& text);
// Asks the gateway for the account's remaining credits and shows the answer. Always 0.
int CheckSMSCredits(const QString& userId, const QString& password,
                    const std::optional<QString>& gateway = std::nullopt);

// Encoding of the user id, password and phone values of a request: bytes below 32 or from 128, blank, "#",
// "%", "*", "+", "<", ">", "&" and "=" become "%" and two upper-case hex digits; the rest stays as it is.
QByteArray EncodeSmsField(const QString& text);
