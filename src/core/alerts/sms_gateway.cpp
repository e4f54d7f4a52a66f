#include "core/alerts/sms_gateway.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "core/foundation/add_message.h"
#include "core/foundation/busy_cursor.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/net/curl_easy.h"

namespace {

const char kSendPath[] = "/lkmsmsw4/sendsms.aspx";
const char kCreditPath[] = "/lkmsmsw4/SMSCredit.aspx?";
// A gateway answers in a line or two; anything beyond these is not worth holding or showing.
constexpr qsizetype kReplyLimit = 64 * 1024;
constexpr qsizetype kShownReplyLength = 200;
constexpr qsizetype kShortestMaskedPiece = 2;

struct GatewayExchange {
    QByteArray body;
    std::optional<QString> transportError;
};

QByteArray GatewayBase(const std::optional<QString>& gateway) {
    QString base = (gateway ? *gateway : ReadSetting(kSmsGateway).toString()).trimmed();
    if (base.isEmpty())
        base = QString::fromLatin1(kSmsGateway.defaultText);
    // The paths bring their own slash; a configured trailing one would double it.
    while (base.endsWith('/'))
        base.chop(1);
    return base.toUtf8();
}

// One request to the gateway: a POST when a body is given, else a GET. Any failure, an HTTP error
// status included (the gateway's error page is no answer to the request), comes back as text.
GatewayExchange Exchange(const QByteArray& url, const QByteArray* postBody) {
    GatewayExchange result;
    CappedBody body(kReplyLimit);
    CurlEasy curl;
    CurlStringList headers;
    curl.applyCommonOptions("http,https");
    const bool listed = headers.append("Accept-Charset: UTF-8") && headers.append("Accept-Encoding: UTF-8") &&
                        headers.append("Content-Encoding: UTF-8") &&
                        headers.append("Content-Type: application/x-www-form-urlencoded") &&
                        // A gateway that does not answer "100 Continue" would otherwise stall the POST.
                        headers.append("Expect:");
    if (!listed)
        curl.fail(CURLE_OUT_OF_MEMORY);
    curl.setOption(CURLOPT_URL, url.constData());
    curl.setOption(CURLOPT_HTTPHEADER, headers.get());
    curl.setOption(CURLOPT_FAILONERROR, 1L);
    curl.setOption(CURLOPT_WRITEFUNCTION, AppendUpToLimit);
    curl.setOption(CURLOPT_WRITEDATA, &body);
    if (postBody) {
        curl.setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        curl.setOption(CURLOPT_POSTFIELDS, postBody->constData());
    }
    const CURLcode rc = curl.perform();
    // Stopping at the limit is our decision, not a failure of the gateway.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.cut))
        result.transportError = curl.errorText(rc);
    result.body = std::move(body.data);
    return result;
}

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20 || c.category() == QChar::Other_Control;
}

QString TrimBlanksAndControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

// A reply as it may be logged or shown: a gateway that echoes the request would otherwise put the password
// into the message log, the journal and the debug log, so each secret is masked (longest first, as the
// plain password can be part of its encoded form), and the text is kept short.
QString ReplyForPeople(QString reply, QStringList secrets) {
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : secrets) {
        if (!secret.isEmpty())
            reply.replace(secret, QStringLiteral("*****"));
    }
    if (reply.size() <= kShownReplyLength)
        return reply;
    qsizetype keep = kShownReplyLength - 1;
    if (reply[keep - 1].isHighSurrogate())
        --keep;
    return reply.left(keep) + QChar(0x2026);
}

// The password as given and as it travels, and each piece of it between "&" and "=" in both forms: a
// gateway that splits a form where those stand echoes the pieces on their own. A single character tells
// nothing of the password, and masking it would leave the reply unreadable.
QStringList PasswordForms(const QString& password) {
    static const QRegularExpression separators(QStringLiteral("[&=]"));
    QStringList pieces{password};
    for (const QString& piece : password.split(separators, Qt::SkipEmptyParts)) {
        if (piece.size() >= kShortestMaskedPiece)
            pieces << piece;
    }
    QStringList forms;
    for (const QString& piece : pieces)
        forms << piece << QString::fromLatin1(EncodeSmsField(piece))
              << QString::fromLatin1(piece.toUtf8().toPercentEncoding());
    forms.removeDuplicates();
    return forms;
}

// One form: each name with its value encoded, joined by "&". The text is encoded in full, as the
// message holds whatever the sensors' descriptions and readings hold.
QByteArray FormFields(const QString& userId, const QString& password, const QString& phones,
                      const QString* text) {
    QByteArray form = "userid=" + EncodeSmsField(userId) + "&password=" + EncodeSmsField(password);
    if (text)
        form += "&to=" + EncodeSmsField(phones) + "&msg=" + text->toUtf8().toPercentEncoding();
    return form;
}

void ShowGatewayReply(const QString& reply, const QString& caption) {
    ShowMessageBox(TranslateText("Message received by the SMS server:") + "\n\r" + reply, caption,
                   MessageBox::IconInformation, 0);
}

int SendSmsUnguarded(QString userId, QString password, QString phones, const QString& text, bool showResult,
                     const std::optional<QString>& gateway) {
    if (userId.isEmpty()) {
        if (!ReadSetting(kSmsSend).toBool())
            return kResultSwitchedOff;
        userId = ReadSetting(kSmsUserId).toString();
        password = ReadSetting(kSmsPassword).toString();
        phones = ReadSetting(kSmsPhones).toString();
    }
    if (phones.trimmed().isEmpty() || userId.trimmed().isEmpty()) {
        AddMessage(mkWarning, TranslateText("Impossible to send SMS: wrong SMS configurations!"));
        return kResultFailed;
    }

    const QByteArray body = FormFields(userId, password, phones, &text);
    GatewayExchange exchange;
    {
        BusyCursor busy;
        exchange = Exchange(GatewayBase(gateway) + kSendPath, &body);
    }
    if (exchange.transportError) {
        AddMessage(mkWarning, TranslateText("Impossible to send SMS: error encountered during POST.") +
                                  "\r\n" + *exchange.transportError);
    }

    QString reply = TrimBlanksAndControls(QString::fromUtf8(exchange.body));
    if (reply.isEmpty())
        reply = " ";
    const QString shown = ReplyForPeople(reply, PasswordForms(password));
    if (showResult)
        ShowGatewayReply(shown, TranslateText("SMS result"));

    // The gateway answers in free text; any "ok" in it is its confirmation.
    if (reply.toLower().contains("ok")) {
        const QString entry = TranslateText("SMS sent to phones") + " (" + shown + "): " + phones;
        AddMessage(mkInformation, entry);
        AddMessage(mkDebug, entry);
        return kResultOk;
    }
    const QString entry = TranslateText("Error sending SMS to phones: ") + shown;
    AddMessage(mkInformation, entry);
    AddMessage(mkDebug, entry);
    return kResultFailed;
}

}  // namespace

QByteArray EncodeSmsField(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // "&" and "=" too: a value holding them would otherwise end its field and start another.
        const bool escaped = b < 32 || b >= 128 || b == ' ' || b == '#' || b == '%' || b == '*' || b == '+' ||
                             b == '<' || b == '>' || b == '&' || b == '=';
        if (escaped) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int SendSMS(const QString& userId, const QString& password, const QString& phones, const QString& text,
            bool showResult, const std::optional<QString>& gateway) {
    // An alert path must never bring the station down; whatever went wrong has been reported or is
    // beyond reporting.
    try {
        return SendSmsUnguarded(userId, password, phones, text, showResult, gateway);
    } catch (...) {
        return kResultFailed;
    }
}

int SendSMSToSecondList(const QString& text) {
    try {
        const QString phones = ReadSetting(kSmsPhones2).toString();
        if (!ReadSetting(kSmsSend).toBool() || phones.trimmed().isEmpty())
            return kResultSwitchedOff;
        return SendSmsUnguarded(ReadSetting(kSmsUserId).toString(), ReadSetting(kSmsPassword).toString(),
                                phones, text, false, std::nullopt);
    } catch (...) {
        return kResultFailed;
    }
}

int CheckSMSCredits(const QString& userId, const QString& password, const std::optional<QString>& gateway) {
    try {
        if (userId.trimmed().isEmpty()) {
            AddMessage(mkWarning, TranslateText("Impossible to check SMS credits: bad user id!"));
            return kResultOk;
        }
        const QByteArray url =
            GatewayBase(gateway) + kCreditPath + FormFields(userId, password, QString(), nullptr);
        GatewayExchange exchange;
        {
            BusyCursor busy;
            exchange = Exchange(url, nullptr);
        }
        if (exchange.transportError) {
            AddMessage(mkWarning,
                       TranslateText("Impossible to check SMS credits: error encountered during POST.") +
                           "\r\n" + *exchange.transportError);
        }
        QString reply = QString::fromUtf8(exchange.body);
        if (reply.isEmpty())
            reply = " ";
        ShowGatewayReply(ReplyForPeople(reply, PasswordForms(password)), TranslateText("SMS Credits"));
    } catch (...) {
    }
    return 0;
}
