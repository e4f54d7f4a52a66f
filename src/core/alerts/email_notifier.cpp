#include "core/alerts/email_notifier.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>
#include <cctype>
#include <cstring>
#include <optional>

#include "core/foundation/add_message.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/net/curl_easy.h"

namespace {

// What a failed send tells the user. Before the conversation with the server got going (name, connection,
// TLS handshake, certificate) there is nothing the server said, so the entry stays plain; once it got going
// the server's own reply is the useful part (rejected login, sender, addressee or data).
enum class FailureStage { Connecting, Conversation };

FailureStage StageOf(CURLcode code, bool serverSpoke) {
    switch (code) {
        case CURLE_FAILED_INIT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return FailureStage::Connecting;
        // A silent or vanishing peer counts as not reached until it has greeted us.
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_WEIRD_SERVER_REPLY:
            return serverSpoke ? FailureStage::Conversation : FailureStage::Connecting;
        // Everything else happened while talking: CURLE_LOGIN_DENIED, CURLE_SEND_ERROR (sender or
        // addressee refused), CURLE_USE_SSL_FAILED (no STARTTLS for a login), CURLE_SEND_FAIL_REWIND, ...
        default:
            return FailureStage::Conversation;
    }
}

// Server replies reach the header callback line by line; the last 4xx/5xx line is the reason of a refusal.
struct ServerTalk {
    bool spoke = false;
    QByteArray lastRefusal;
};

bool IsRefusalLine(const QByteArray& line) {
    return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2]));
}

size_t RecordServerLine(char* data, size_t size, size_t count, void* target) {
    const size_t bytes = size * count;
    try {
        auto* talk = static_cast<ServerTalk*>(target);
        talk->spoke = true;
        const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
        if (IsRefusalLine(line))
            talk->lastRefusal = line;
    } catch (...) {
        return 0;
    }
    return bytes;
}

struct MessageSource {
    QByteArray data;
    qsizetype offset = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* source) {
    auto* message = static_cast<MessageSource*>(source);
    const size_t wanted = size * count;
    const size_t left = size_t(message->data.size() - message->offset);
    const size_t chunk = wanted < left ? wanted : left;
    std::memcpy(buffer, message->data.constData() + message->offset, chunk);
    message->offset += qsizetype(chunk);
    return chunk;
}

QStringList ParseAddressees(const QString& text) {
    QStringList addressees;
    static const QRegularExpression separators("[,;]");
    for (const QString& part : text.split(separators)) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            addressees << address;
    }
    return addressees;
}

// "Name <box@host>" travels in the envelope as box@host; a bare address as it is.
QString EnvelopeAddress(const QString& addressee) {
    const qsizetype open = addressee.lastIndexOf('<');
    const qsizetype close = addressee.lastIndexOf('>');
    if (open >= 0 && close > open)
        return addressee.mid(open + 1, close - open - 1).trimmed();
    return addressee;
}

QString SenderAddress(const QString& userName) {
    if (userName.contains('@'))
        return userName.trimmed();
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = "localhost";
    return "Vandrelix@" + host;
}

// RFC 2047 B-encoding in words of at most 75 characters, cut only between whole UTF-8 characters.
QByteArray EncodeHeaderText(const QString& text) {
    QString oneLine = text;
    oneLine.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');  // a line break would start a header
    const QByteArray utf8 = oneLine.toUtf8();
    bool plain = true;
    for (const char c : utf8)
        plain = plain && uchar(c) >= 32 && uchar(c) < 127;
    if (plain)
        return utf8;

    constexpr qsizetype kBytesPerWord = 45;  // 60 base64 characters + 12 of framing = 72
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = qMin(start + kBytesPerWord, utf8.size());
        while (end < utf8.size() && (uchar(utf8[end]) & 0xC0) == 0x80)
            --end;  // not inside a character
        words << "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return words.join("\r\n ");
}

QByteArray WithCrLf(const QString& text) {
    QString normalised = text;
    normalised.replace("\r\n", "\n").replace('\r', '\n').replace('\n', "\r\n");
    return normalised.toUtf8();
}

QByteArray BuildMessage(const QString& sender, const QStringList& addressees, const QString& subject,
                        const QString& body) {
    const QString domain = sender.mid(sender.lastIndexOf('@') + 1);
    QByteArray message;
    message += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    message += "From: Vandrelix <" + sender.toUtf8() + ">\r\n";
    message += "To: " + addressees.join(",\r\n ").toUtf8() + "\r\n";
    message += "Subject: " + EncodeHeaderText(subject) + "\r\n";
    message += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() + "@" +
               domain.toUtf8() + ">\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    message += "\r\n";
    message += WithCrLf(body);
    if (!message.endsWith("\r\n"))
        message += "\r\n";
    return message;
}

// A host name that cannot be put into the address as it is (blank, or with URL syntax in it) is not a
// mail server we can reach.
bool UsableHost(const QString& host) {
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        if (c.unicode() <= 0x20 || QStringLiteral("/?#@\\[]").contains(c))
            return false;
    }
    return true;
}

// The system's CA bundle plus the station's private CA, as one in-memory bundle: libcurl takes a single
// bundle, and the private CA must add trust, not replace the system's.
std::optional<QByteArray> CaBundleWith(CURL* curl, const QString& privateCaFile) {
    QFile privateCa(privateCaFile);
    if (!privateCa.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bundle;
    char* systemBundle = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        QFile system(QString::fromLocal8Bit(systemBundle));
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll() + "\n";
    }
    return bundle + privateCa.readAll();
}

void ReportConnectFailure() {
    const QString entry = TranslateText("Error while trying to send email.");
    AddMessage(mkInformation, entry);
    AddMessage(mkDebug, entry);
}

void ReportSendFailure(const QString& detail) {
    AddMessage(mkInformation,
               TranslateText("Error while trying to send email.") + " " + TranslateText("Error: ") + detail);
}

int SendEmailUnguarded(QString host, int port, QString userName, QString password, QString addressees,
                       const QString& subject, const QString& body,
                       const std::optional<QString>& caFileGiven) {
    if (addressees.isEmpty()) {
        if (!ReadSetting(kEmailSend).toBool())
            return kResultSwitchedOff;
        host = ReadSetting(kEmailHost).toString();
        port = EmailPortFromSetting(ReadSetting(kEmailPort).toString());
        userName = ReadSetting(kEmailUserName).toString();
        // Kept scrambled like the other two passwords.
        password = ReadSetting(kEmailPassword).toString();
        addressees = ReadSetting(kEmailTo).toString();
    }
    host = host.trimmed();
    if (!UsableHost(host)) {
        ReportConnectFailure();
        return kResultFailed;
    }
    // A line break would end the RCPT command or the To header and let the rest of the addressee write
    // commands or headers of its own: such a list is refused whole.
    if (addressees.contains('\r') || addressees.contains('\n')) {
        ReportSendFailure(TranslateText("an addressee holds a line break (CR or LF); nothing was sent."));
        return kResultFailed;
    }
    const QStringList recipients = ParseAddressees(addressees);
    if (recipients.isEmpty()) {
        ReportSendFailure(TranslateText("no addressee given."));
        return kResultFailed;
    }

    CurlEasy curl;
    CurlStringList envelopeRecipients;
    curl.applyCommonOptions("smtp");
    for (const QString& recipient : recipients) {
        if (!envelopeRecipients.append(("<" + EnvelopeAddress(recipient) + ">").toUtf8()))
            curl.fail(CURLE_OUT_OF_MEMORY);
    }

    const QString caFile = (caFileGiven ? *caFileGiven : ReadSetting(kEmailCaFile).toString()).trimmed();
    std::optional<QByteArray> caBundle;
    if (curl && !caFile.isEmpty()) {
        caBundle = CaBundleWith(curl.get(), caFile);
        if (!caBundle) {
            ReportSendFailure(TranslateText("the certificate authority file cannot be read:") + " " + caFile);
            return kResultFailed;
        }
        curl_blob blob{caBundle->data(), size_t(caBundle->size()), CURL_BLOB_COPY};
        curl.setOption(CURLOPT_CAINFO_BLOB, &blob);
    }

    const QString sender = SenderAddress(userName);
    MessageSource message{BuildMessage(sender, recipients, subject, body)};
    ServerTalk talk;
    const QString hostPart = host.contains(':') ? "[" + host + "]" : host;  // an IPv6 literal
    const QByteArray url = ("smtp://" + hostPart + ":" + QString::number(port)).toUtf8();
    const QByteArray from = ("<" + sender + ">").toUtf8();
    const QByteArray user = userName.toUtf8();
    const QByteArray secret = password.toUtf8();
    const bool login = !userName.isEmpty();

    curl.setOption(CURLOPT_URL, url.constData());
    curl.setOption(CURLOPT_SSL_VERIFYPEER, 1L);
    curl.setOption(CURLOPT_SSL_VERIFYHOST, 2L);
    // Credentials never travel in clear: with a login, no STARTTLS means no send. Without one the
    // message goes out encrypted where the server allows it and in clear otherwise.
    curl.setOption(CURLOPT_USE_SSL, long(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (login) {
        curl.setOption(CURLOPT_USERNAME, user.constData());
        curl.setOption(CURLOPT_PASSWORD, secret.constData());
    }
    curl.setOption(CURLOPT_MAIL_FROM, from.constData());
    curl.setOption(CURLOPT_MAIL_RCPT, envelopeRecipients.get());
    curl.setOption(CURLOPT_UPLOAD, 1L);
    curl.setOption(CURLOPT_READFUNCTION, ReadMessage);
    curl.setOption(CURLOPT_READDATA, &message);
    curl.setOption(CURLOPT_INFILESIZE_LARGE, curl_off_t(message.data.size()));
    curl.setOption(CURLOPT_HEADERFUNCTION, RecordServerLine);
    curl.setOption(CURLOPT_HEADERDATA, &talk);
    const CURLcode rc = curl.perform();
    if (rc == CURLE_OK)
        return kResultOk;

    if (StageOf(rc, talk.spoke) == FailureStage::Connecting) {
        ReportConnectFailure();
        return kResultFailed;
    }
    QString detail;
    if (rc == CURLE_USE_SSL_FAILED) {
        detail = TranslateText("the server offers no encryption (STARTTLS), so the login was not sent.");
    } else {
        detail = curl.errorText(rc);
        const QString refusal = QString::fromUtf8(talk.lastRefusal);
        if (!refusal.isEmpty() && !detail.contains(refusal))
            detail += " (" + refusal + ")";
    }
    ReportSendFailure(detail);
    return kResultFailed;
}

}  // namespace

int EmailPortFromSetting(const QString& text) {
    bool isNumber = false;
    const int port = text.trimmed().toInt(&isNumber);
    return isNumber && port > 0 && port <= 65535 ? port : kDefaultSmtpPort;
}

int SendEmail(const QString& host, int port, const QString& userName, const QString& password,
              const QString& addressees, const QString& subject, const QString& body,
              const std::optional<QString>& caFile) {
    // An alert path must never bring the station down; whatever went wrong has been reported or is
    // beyond reporting.
    try {
        return SendEmailUnguarded(host, port, userName, password, addressees, subject, body, caFile);
    } catch (...) {
        return kResultFailed;
    }
}

int SendEmailToSecondList(const QString& subject, const QString& body) {
    try {
        const QString addressees = ReadSetting(kEmailTo2).toString();
        if (!ReadSetting(kEmailSend).toBool() || addressees.trimmed().isEmpty())
            return kResultSwitchedOff;
        return SendEmailUnguarded(
            ReadSetting(kEmailHost).toString(), EmailPortFromSetting(ReadSetting(kEmailPort).toString()),
            ReadSetting(kEmailUserName).toString(), ReadSetting(kEmailPassword).toString(), addressees,
            subject, body, std::nullopt);
    } catch (...) {
        return kResultFailed;
    }
}
