#include "core/rpc/call_screen.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <charconv>
#include <cstdint>

namespace {

// The forms the wire library reads as an <i8>: an optional sign, then decimal digits within 64 bits.
bool IsInt64Text(const QString& text) {
    std::string s = text.toStdString();
    if (!s.empty() && s.front() == '+')
        s.erase(0, 1);
    const size_t digits = !s.empty() && s.front() == '-' ? 1 : 0;
    if (s.size() == digits || s.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    int64_t value = 0;
    const auto [last, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && last == s.data() + s.size();
}

bool IsInt64Element(QStringView name) {
    return name == u"i8" || name == u"ex:i8";
}

}  // namespace

std::optional<std::string> ScreenCall(const std::string& body) {
    // A declaration can hide anywhere a reader would expand it; no call of ours carries one.
    if (body.find("<!DOCTYPE") != std::string::npos || body.find("<!ENTITY") != std::string::npos)
        return std::string("Document type declarations are not accepted");
    QXmlStreamReader reader(QByteArray::fromRawData(body.data(), qsizetype(body.size())));
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int int64Depth = 0;  // depth of the open <i8>, 0 outside one
    QString int64Text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                return std::string("Document type declarations are not accepted");
            case QXmlStreamReader::EntityReference:
                return std::string("Undeclared entity in the call");
            case QXmlStreamReader::StartElement:
                if (++depth > kMaxCallDepth)
                    return std::string("The call is nested too deeply");
                if (int64Depth == 0 && IsInt64Element(reader.qualifiedName())) {
                    int64Depth = depth;
                    int64Text.clear();
                }
                break;
            case QXmlStreamReader::Characters:
                if (int64Depth != 0)
                    int64Text += reader.text();
                break;
            case QXmlStreamReader::EndElement:
                if (depth == int64Depth) {
                    int64Depth = 0;
                    if (!IsInt64Text(int64Text))
                        return std::string("<i8> value is not a 64-bit integer");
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
