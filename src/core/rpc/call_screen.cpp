#include "core/rpc/call_screen.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <charconv>
#include <cstdint>

namespace {

// The forms the wire library reads as an <i8>: an optional sign, then decimal digits within 64 bits.
bool IsInt64Text(const QString& text) {
    const std::string s = text.toStdString();
    const size_t sign = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
    if (s.size() == sign || s.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    // from_chars takes a minus only.
    const char* begin = s.data() + (s.front() == '+' ? 1 : 0);
    int64_t value = 0;
    const auto [last, error] = std::from_chars(begin, s.data() + s.size(), value);
    return error == std::errc() && last == s.data() + s.size();
}

// The only form XML-RPC gives a <double>: an optional sign, digits and one period; the wire library would
// also take "nan" and "inf", which no date or limit of ours can stand.
bool IsDoubleText(const QString& text) {
    const std::string s = text.toStdString();
    const size_t sign = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
    const size_t period = s.find('.', sign);
    const bool digitsOnly = s.find_first_not_of("0123456789.", sign) == std::string::npos;
    const bool onePeriod = period == std::string::npos || s.find('.', period + 1) == std::string::npos;
    return digitsOnly && onePeriod && s.find_first_of("0123456789") != std::string::npos;
}

// The typed elements whose text is checked here, and the check.
using TextCheck = bool (*)(const QString&);
TextCheck CheckOf(QStringView name) {
    if (name == u"i8" || name == u"ex:i8")
        return IsInt64Text;
    if (name == u"double")
        return IsDoubleText;
    return nullptr;
}

}  // namespace

std::optional<std::string> ScreenCall(const std::string& body) {
    // A declaration can hide anywhere a reader would expand it; no call of ours carries one.
    if (body.find("<!DOCTYPE") != std::string::npos || body.find("<!ENTITY") != std::string::npos)
        return std::string("Document type declarations are not accepted");
    QXmlStreamReader reader(QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int checkedDepth = 0;  // depth of the open checked element, 0 outside one
    TextCheck check = nullptr;
    QString checkedText;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                return std::string("Document type declarations are not accepted");
            case QXmlStreamReader::EntityReference:
                return std::string("Undeclared entity in the call");
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxCallDepth)
                    return std::string("The call is nested too deeply");
                if (checkedDepth == 0 && (check = CheckOf(reader.qualifiedName()))) {
                    checkedDepth = depth;
                    checkedText.clear();
                }
                break;
            case QXmlStreamReader::Characters:
                if (checkedDepth != 0)
                    checkedText += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (depth == checkedDepth) {
                    checkedDepth = 0;
                    if (!check(checkedText))
                        return "<" + reader.qualifiedName().toString().toStdString() + "> value '" +
                               checkedText.left(40).toStdString() + "' is not valid";
                }
                --depth;
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        return "The call is not well-formed XML: " + reader.errorString().toStdString();
    return std::nullopt;
}
