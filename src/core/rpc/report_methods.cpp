/*
 * Answers the three report methods: the list of reports, one report's parameter document, and a
 * report's bytes. Each method checks the argument count, the types of user, nonce and password,
 * and then the password digest, before its work runs inside Answer, which turns any std::exception
 * into an RpcFault. GetReport reads dates and id lists from its Params struct and checks them. It
 * answers an id out of range with an empty byte string, and makes the live-table report and any
 * report over a backward range in this process. Every other report goes to a child process through
 * ChildReports.
 */
#include "core/rpc/report_methods.h"

#include <xmlrpc-c/base.h>
#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <map>
#include <string>
#include <vector>

#include "core/foundation/datetime.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_lists.h"
#include "core/rpc/child_reports.h"
#include "core/rpc/report_params_document.h"
#include "core/rpc/rpc_fault.h"

namespace {

// Every refusal carries kFaultMethod and the translated text, so callers pass the untranslated
// TranslatableText.
[[noreturn]] void Refuse(const char* text) {
    throw RpcFault(kFaultMethod, TranslateText(text).toStdString());
}

// The count must match exactly: extra arguments are refused just as missing ones are.
void ExpectCount(const xmlrpc_c::paramList& params, size_t count) {
    if (params.size() != count)
        Refuse(TranslatableText("Invalid Params"));
}

// Called only after ExpectCount, so index is always within params.
void ExpectType(const xmlrpc_c::paramList& params, size_t index, xmlrpc_c::value::type_t type,
                const char* text) {
    if (params[index].type() != type)
        Refuse(text);
}

// Used only at indexes whose type was already checked to be a string.
std::string StringAt(const xmlrpc_c::paramList& params, size_t index) {
    return static_cast<std::string>(xmlrpc_c::value_string(params[index]));
}

// Index 1 is the nonce and index 2 the password digest; both are strings by the time CheckCaller
// has run.
void ExpectDigest(const RpcCredentials& credentials, const xmlrpc_c::paramList& params) {
    if (!CheckPassword(credentials, StringAt(params, 1), StringAt(params, 2)))
        Refuse(TranslatableText("Invalid user/password combination"));
}

// The three arguments every method starts with; the third one's name differs between the methods.
void CheckCaller(const RpcCredentials& credentials, const xmlrpc_c::paramList& params, size_t count,
                 const char* passwordText) {
    // The count comes first so that indexes 0 to 2 exist before their types are read; GetReport,
    // for example, passes 6 and then checks indexes 3 to 5 itself.
    ExpectCount(params, count);
    ExpectType(params, 0, xmlrpc_c::value::TYPE_STRING, TranslatableText("Invalid Param type (User)"));
    ExpectType(params, 1, xmlrpc_c::value::TYPE_STRING, TranslatableText("Invalid Param type (Nonce)"));
    ExpectType(params, 2, xmlrpc_c::value::TYPE_STRING, passwordText);
}

// CR goes on the wire as a character reference, so the client's XML parser keeps CR LF line ends.
xmlrpc_c::value Text(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The environment collects a fault from the C call and must be cleaned on both paths.
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_value* string = xmlrpc_string_new_lp_cr(&env, size_t(bytes.size()), bytes.constData());
    if (env.fault_occurred) {
        // The message is copied before xmlrpc_env_clean frees the environment's fault string.
        const std::string message = env.fault_string;
        xmlrpc_env_clean(&env);
        throw RpcFault(kFaultMethod, message);
    }
    xmlrpc_env_clean(&env);
    xmlrpc_c::value result;
    // The value made by instantiate holds the string, so the reference returned by
    // xmlrpc_string_new_lp_cr is released here.
    result.instantiate(string);
    xmlrpc_DECREF(string);
    return result;
}

// A struct whose members go on the wire in the order they were added (a std::map would sort them).
class OrderedStruct {
  public:
    OrderedStruct() {
        xmlrpc_env_init(&env_);
        // If creation fails, struct_ stays null, and the destructor skips the release.
        struct_ = xmlrpc_struct_new(&env_);
    }
    ~OrderedStruct() {
        if (struct_)
            xmlrpc_DECREF(struct_);
        xmlrpc_env_clean(&env_);
    }
    OrderedStruct(const OrderedStruct&) = delete;
    OrderedStruct& operator=(const OrderedStruct&) = delete;

    // Returns itself so members chain in one expression, in the order the wire shows them.
    OrderedStruct& add(const std::string& name, const xmlrpc_c::value& member) {
        member.addToCStruct(struct_, name);
        return *this;
    }
    // The returned value holds the struct, so it outlives the temporary OrderedStruct it was taken
    // from at the end of the chain.
    xmlrpc_c::value value() const {
        xmlrpc_c::value result;
        result.instantiate(struct_);
        return result;
    }

  private:
    xmlrpc_env env_;
    xmlrpc_value* struct_ = nullptr;
};

xmlrpc_c::value MimeTypes() {
    // Every report offers these same three types: PDF and Excel may be opened, saved or shown,
    // while HTML may only be shown.
    const std::pair<const char*, const char*> kCaps[] = {
        {kMimePdf, "OPEN,SAVE,SHOW"}, {kMimeExcel, "OPEN,SAVE,SHOW"}, {kMimeHtml, "SHOW"}};
    std::vector<xmlrpc_c::value> caps;
    for (const auto& [mime, mode] : kCaps)
        caps.push_back(OrderedStruct()
                           .add("MIME", xmlrpc_c::value_string(mime))
                           .add("MODE", xmlrpc_c::value_string(mode))
                           .value());
    return xmlrpc_c::value_array(caps);
}

// The members of Params a report reads, found without regard to case, with the types they came with;
// members holding a struct or an array are dropped.
class ParamsStruct {
  public:
    // Names are lowercased so that a lookup of "dataini" matches "DataIni" or "DATAINI". A
    // multimap keeps both members when two names differ only in case, and find then picks one of
    // them.
    explicit ParamsStruct(const xmlrpc_c::value& params) {
        const std::map<std::string, xmlrpc_c::value> members = xmlrpc_c::value_struct(params);
        for (const auto& [name, member] : members) {
            switch (member.type()) {
                case xmlrpc_c::value::TYPE_DOUBLE:
                case xmlrpc_c::value::TYPE_INT:
                case xmlrpc_c::value::TYPE_STRING:
                case xmlrpc_c::value::TYPE_BOOLEAN:
                case xmlrpc_c::value::TYPE_DATETIME:
                case xmlrpc_c::value::TYPE_BYTESTRING:
                    members_.emplace(QString::fromStdString(name).toLower(), member);
                    break;
                default:
                    break;
            }
        }
    }

    // A missing member gives nullopt so the caller can fall back to today. A member of another
    // type, or one whose fields form no real day or time (month 13, hour 25), ends the call with a
    // fault naming the member.
    std::optional<DateTimeReal> date(const QString& name) const {
        const auto found = members_.find(name);
        if (found == members_.end())
            return std::nullopt;
        if (found->second.type() != xmlrpc_c::value::TYPE_DATETIME)
            throw RpcFault(kFaultMethod, "TStruct.GetDate(" + name.toStdString() + ") - Item is not a date");
        const xmlrpc_datetime t = xmlrpc_c::value_datetime(found->second);
        const QDate day(int(t.Y), int(t.M), int(t.D));
        const QTime time(int(t.h), int(t.m), int(t.s));
        if (!day.isValid() || !time.isValid())
            throw RpcFault(kFaultMethod, "TStruct.GetDate(" + name.toStdString() + ") - Item is not a date");
        return DateTimeFromQt(QDateTime(day, time));
    }

    // A missing member reads as an empty string; a member of any other type ends the call with a
    // fault.
    QString text(const QString& name) const {
        const auto found = members_.find(name);
        if (found == members_.end())
            return QString();
        if (found->second.type() != xmlrpc_c::value::TYPE_STRING)
            throw RpcFault(kFaultMethod,
                           "TStruct.GetString(" + name.toStdString() + ") - Item is not a string");
        return QString::fromStdString(static_cast<std::string>(xmlrpc_c::value_string(found->second)));
    }

  private:
    std::multimap<QString, xmlrpc_c::value> members_;
};

// An empty vector gives an empty base64 value, the answer for an unknown report id.
xmlrpc_c::value Bytes(const std::vector<unsigned char>& bytes) {
    return xmlrpc_c::value(xmlrpc_c::value_bytestring(bytes));
}

// Two kinds of report stay small and are made here: the live table's (one row per sensor, from a snapshot
// the table's own thread takes), and any over a range that ends before it starts, which has no rows (the
// command line a child runs refuses such a range as a mistake; a client gets the empty report it always
// did).
std::vector<unsigned char> SmallReport(qint32 reportId, TRepParams& repParams, const QString& mimeType,
                                       const OnlineSnapshotSource& onlineSnapshot) {
    TReportDM report;
    // Report 4, grouped as the online report in GetReportList, needs the live snapshot set before
    // it is prepared.
    report.SelectReport(reportId);
    if (reportId == 4) {
        // Without a source function, the report gets an empty snapshot; a source that returns
        // nothing ends the call with a fault instead.
        std::optional<SensorsOnlineSnapshot> rows =
            onlineSnapshot ? onlineSnapshot() : SensorsOnlineSnapshot();
        if (!rows)
            throw RpcFault(kFaultMethod,
                           TranslateText("The live readings cannot be read now.").toStdString());
        report.setOnlineSnapshot(std::move(*rows));
    }
    QByteArray bytes;
    const ReportLayout layout = report.PrepareReport(repParams);
    // When PrepareReport finds nothing to lay out, no bytes are written and the client gets an
    // empty byte string.
    if (layout != ReportLayout::None) {
        // The buffer writes straight into bytes, which are then copied out as the answer.
        QBuffer stream(&bytes);
        stream.open(QIODevice::WriteOnly);
        report.ProduceReport(layout, mimeType, &stream);
    }
    return std::vector<unsigned char>(bytes.constBegin(), bytes.constEnd());
}

// Failures while the answer is built end the call with their own text.
template <typename Work>
xmlrpc_c::value Answer(Work work) {
    // An RpcFault passes through with its own code and text; any other std::exception becomes
    // kFaultMethod carrying what(). Exceptions not derived from std::exception are not caught
    // here.
    try {
        return work();
    } catch (const RpcFault&) {
        throw;
    } catch (const std::exception& e) {
        throw RpcFault(kFaultMethod, e.what());
    }
}

}  // namespace

// Three arguments: user, nonce and password digest, with nothing after them.
xmlrpc_c::value GetReportList(const RpcCredentials& credentials, const xmlrpc_c::paramList& params) {
    CheckCaller(credentials, params, 3, TranslatableText("Invalid Param type (MD5Password)"));
    ExpectDigest(credentials, params);
    return Answer([] {
        std::vector<xmlrpc_c::value> reports;
        for (const TRepInfo& info : ReportCatalogue()) {
            const QString text = TranslateText(info.name);
            // Report 4 sits in the online group and the audit trail in its own group; every other
            // id falls in the data group.
            const QString group = info.id == 4                   ? TranslateText("Report\\Online")
                                  : info.id == kAuditTrailReport ? TranslateText("Report\\Audit")
                                                                 : TranslateText("Report\\Data");
            // A client learns from the description that the audit trail asks for the dates only.
            const QString description =
                info.id == kAuditTrailReport
                    ? TranslateText("Changes made through the program. Parameters: a date range only.")
                    : TranslateText("No description yet!");
            // NAME is the translated title made fit for a file name, while TEXT is the translated
            // title as it stands.
            reports.push_back(OrderedStruct()
                                  .add("ID", xmlrpc_c::value_int(info.id))
                                  .add("NAME", Text(SafeFileName(text)))
                                  .add("TEXT", Text(text))
                                  .add("REPORT_GROUP", Text(group))
                                  .add("DESCRIPTION", Text(description))
                                  .add("MIMETYPES", MimeTypes())
                                  .value());
        }
        return xmlrpc_c::value(xmlrpc_c::value_array(reports));
    });
}

xmlrpc_c::value GetReportParams(const RpcCredentials& credentials, const xmlrpc_c::paramList& params) {
    CheckCaller(credentials, params, 4, TranslatableText("Invalid Param type (MD5Password)"));
    // The report id is not checked against the catalogue here; ReportParamsDocument receives it as
    // given.
    ExpectType(params, 3, xmlrpc_c::value::TYPE_INT, TranslatableText("Invalid Param type (ReportID)"));
    ExpectDigest(credentials, params);
    const qint32 reportId = xmlrpc_c::value_int(params[3]);
    return Answer([reportId] {
        // The live report and the audit trail take no sensors, so the sensor list is not read for
        // them.
        const bool takesSensors = reportId != 4 && reportId != kAuditTrailReport;
        const std::vector<ParamsSensorItem> sensors =
            takesSensors ? ParamsSensorList() : std::vector<ParamsSensorItem>();
        return Text(ReportParamsDocument(reportId, sensors));
    });
}

xmlrpc_c::value GetReport(const RpcCredentials& credentials, const xmlrpc_c::paramList& params,
                          const OnlineSnapshotSource& onlineSnapshot, ChildReports& childReports) {
    CheckCaller(credentials, params, 6, TranslatableText("Invalid Param type (Password)"));
    ExpectType(params, 3, xmlrpc_c::value::TYPE_INT, TranslatableText("Invalid Param type (ReportID)"));
    ExpectType(params, 4, xmlrpc_c::value::TYPE_STRING, TranslatableText("Invalid Param type (MimeType)"));
    ExpectType(params, 5, xmlrpc_c::value::TYPE_STRUCT, TranslatableText("Invalid Param type (Params)"));
    ExpectDigest(credentials, params);
    const qint32 reportId = xmlrpc_c::value_int(params[3]);
    // The client's MIME text is kept unless its target is Screen or Pdf.
    QString mimeType = QString::fromStdString(StringAt(params, 4));
    // A preview window cannot open on a request thread, and a type the server does not know is answered
    // with PDF: the child is asked for PDF by name.
    if (const ReportTarget target = TargetOfMime(mimeType);
        target == ReportTarget::Screen || target == ReportTarget::Pdf)
        mimeType = QLatin1String(kMimePdf);
    // Captures by reference, which holds because Answer runs the work before GetReport returns.
    return Answer([&] {
        const ParamsStruct members(params[5]);
        const DateTimeReal today = Today();
        TRepParams repParams;
        // A date left out of Params defaults to today, so a call with an empty struct covers a
        // single day.
        repParams.DataIni = members.date("dataini").value_or(today);
        repParams.DataFim = members.date("datafim").value_or(today);
        repParams.Sensors = members.text("sensors");
        repParams.Measures = members.text("measures");
        // Checked here with the report module's own texts: a list it would refuse never starts a child.
        const QString sensors = JoinIdList(ParseIdList(repParams.Sensors, TranslateText("Sensors")));
        const QString measures = JoinIdList(ParseIdList(repParams.Measures, TranslateText("Measures")));
        // The lists are checked before this test, so a bad list is refused even for an id that
        // would get the empty answer.
        if (reportId < 1 || reportId > kAuditTrailReport)
            return Bytes({});
        // Only the day of each date reaches the child; the time of day is dropped here.
        const QDate from = DayNumberToDate(WholeDay(repParams.DataIni));
        const QDate to = DayNumberToDate(WholeDay(repParams.DataFim));
        // A range whose end comes before its start, for example to one day before from, is made
        // here as an empty report rather than being refused by the child.
        if (reportId == 4 || to < from)
            return Bytes(SmallReport(reportId, repParams, mimeType, onlineSnapshot));
        // The child gets the checked and joined lists, not the client's raw text.
        const ChildReportRequest request{reportId, from, to, sensors, measures, mimeType};
        // run may wait for a free place and throws RpcFault when busy, stopped, out of time or out
        // of memory; Answer passes that fault on unchanged.
        return Bytes(childReports.run(request));
    });
}
