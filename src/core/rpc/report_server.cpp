/*
 * Serves the XML-RPC report service over HTTP. SetActive builds a GuardedHttpServer whose POST
 * handler hands each request to answerPost, which checks the declared length, reads the body
 * within bounds, calls handleCall and deflates the answer when the client allows it. handleCall
 * screens and parses the call, finds the method in the methods_ table that registerMethods fills
 * once, and turns any exception into a fault response. ApplySettings swaps the credentials as a
 * whole shared_ptr under credentialsLock_, and each report call takes one copy of that pointer.
 * Stop, which the destructor also runs, kills child reports, stops the listener and joins its
 * thread.
 */
#include "core/rpc/report_server.h"

#include <sys/socket.h>
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/xml.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/foundation/add_message.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/rpc/call_screen.h"
#include "core/rpc/guarded_http_server.h"
#include "core/rpc/http_deflate.h"
#include "core/rpc/rpc_fault.h"

namespace {

// The same text is used for an unknown method in a call and for an unknown name given to
// methodHelp or methodSignature.
const char kNotRegistered[] = "Requested method was not registered on the server";

// True when the client's Accept-Encoding names deflate without refusing it (q=0).
bool AcceptsDeflate(const std::string& header) {
    // Example: for "gzip, deflate;q=0.5" the second entry matches and 0.5 is above zero, so the
    // result is true; "deflate;q=0" gives false. Only the first deflate entry is looked at, and
    // "*" is never taken as deflate.
    QStringList codings = QString::fromStdString(header).split(',');
    for (const QString& coding : codings) {
        const QStringList parts = coding.split(';');
        if (parts.first().trimmed().compare("deflate", Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& part : parts.mid(1)) {
            const QString p = part.trimmed();
            // A q value that does not parse reads as 0 and so counts as a refusal.
            if (p.startsWith("q=", Qt::CaseInsensitive) && p.mid(2).toDouble() <= 0.0)
                return false;
        }
        return true;
    }
    return false;
}

// xmlrpc-c breaks base64 into lines; the answer carries it as one.
void JoinBase64Lines(std::string& xml) {
    // Each base64 element is handled in turn. An opening tag with no closing tag ends the scan and
    // leaves the rest of the text untouched.
    const std::string open = "<base64>", close = "</base64>";
    size_t start = xml.find(open);
    while (start != std::string::npos) {
        start += open.size();
        const size_t end = xml.find(close, start);
        if (end == std::string::npos)
            return;
        std::string inner = xml.substr(start, end - start);
        std::erase_if(inner, [](char c) { return c == '\r' || c == '\n'; });
        xml.replace(start, end - start, inner);
        // The search resumes after the shortened contents, so the next element is still found even
        // though the string has shrunk.
        start = xml.find(open, start + inner.size());
    }
}

// This is the single argument that methodHelp and methodSignature take; anything other than
// exactly one string gives fault 999.
std::string NameArgument(const xmlrpc_c::paramList& params) {
    if (params.size() != 1 || params[0].type() != xmlrpc_c::value::TYPE_STRING)
        throw RpcFault(kFaultFacility, "Invalid Params");
    return static_cast<std::string>(xmlrpc_c::value_string(params[0]));
}

}  // namespace

TRPCServer::TRPCServer(OnlineSnapshotSource onlineSnapshot, QString reportProgram)
    : onlineSnapshot_(std::move(onlineSnapshot)),
      childReports_(std::move(reportProgram)),
      credentials_(std::make_shared<const RpcCredentials>()) {
    // Our own bounds apply to the body; the parser's default would refuse bodies smaller than them.
    xmlrpc_limit_set(XMLRPC_XML_SIZE_LIMIT_ID, kMaxInflatedBody);
    // credentials_ starts as an empty set, and its empty password makes CheckPassword refuse every
    // digest until ApplySettings runs.
    registerMethods();
}

TRPCServer::~TRPCServer() {
    Stop();
}

void TRPCServer::registerMethods() {
    // The report handlers fetch the credentials when a call runs rather than at registration, so
    // credentials applied later reach every call made after that. The order of the table is the
    // order that system.listMethods returns.
    auto credentials = [this] { return Credentials(); };
    methods_ = {
        {"ReportServer.GetReportList",
         [credentials](const xmlrpc_c::paramList& p) { return GetReportList(*credentials(), p); },
         "Get Report List", "array (string User,string Nonce,string MD5Password)"},
        {"ReportServer.GetReportParams",
         [credentials](const xmlrpc_c::paramList& p) { return GetReportParams(*credentials(), p); },
         "Get Report Params", "string (string User,string Nonce,string MD5Password,int ReportID)"},
        {"ReportServer.GetReport",
         [this, credentials](const xmlrpc_c::paramList& p) {
             return GetReport(*credentials(), p, onlineSnapshot_, childReports_);
         },
         "Execute Repor",
         "string (string User, string Nonce, string MD5Password, int ReportID, string MimeType, array "
         "Params)"},
        {"system.listMethods",
         [this](const xmlrpc_c::paramList& p) { return introspect("system.listMethods", p); },
         "List the methods this server answers", "array ()"},
        {"system.methodHelp",
         [this](const xmlrpc_c::paramList& p) { return introspect("system.methodHelp", p); },
         "The help text of a method", "string (string MethodName)"},
        {"system.methodSignature",
         [this](const xmlrpc_c::paramList& p) { return introspect("system.methodSignature", p); },
         "The signature text of a method", "string (string MethodName)"},
    };
}

// This is a linear search in which the first match wins. The returned pointer stays valid because
// methods_ is assigned only in the constructor.
const TRPCServer::Method* TRPCServer::findMethod(const std::string& name) const {
    for (const Method& method : methods_) {
        if (method.name == name)
            return &method;
    }
    return nullptr;
}

// listMethods accepts no arguments. The other two take one method name and differ only in the text
// they return: any name other than system.methodHelp gets the signature.
xmlrpc_c::value TRPCServer::introspect(const std::string& name, const xmlrpc_c::paramList& params) const {
    if (name == "system.listMethods") {
        if (params.size() != 0)
            throw RpcFault(kFaultFacility, "Invalid Params");
        std::vector<xmlrpc_c::value> names;
        for (const Method& method : methods_)
            names.push_back(xmlrpc_c::value_string(method.name));
        return xmlrpc_c::value_array(names);
    }
    const Method* method = findMethod(NameArgument(params));
    if (!method)
        throw RpcFault(kFaultFacility, kNotRegistered);
    return xmlrpc_c::value_string(name == "system.methodHelp" ? method->help : method->signature);
}

// Copies the pointer under the lock; the caller's copy keeps that set alive even after
// ApplySettings replaces credentials_.
std::shared_ptr<const RpcCredentials> TRPCServer::Credentials() const {
    std::lock_guard<std::mutex> lock(credentialsLock_);
    return credentials_;
}

// ScreenCall runs before the parser, and any text it returns refuses the call with code 999.
// RpcFaults thrown by the screen, the parser, the lookup or the method keep their own code; other
// exceptions become code 1. Every outcome, fault or value, is turned into response XML.
std::string TRPCServer::handleCall(const std::string& body) const {
    xmlrpc_c::rpcOutcome outcome;
    try {
        std::string name;
        xmlrpc_c::paramList params;
        if (const std::optional<std::string> refusal = ScreenCall(body))
            throw RpcFault(kFaultFacility, "Invalid XML-RPC call: " + *refusal);
        try {
            xmlrpc_c::xml::parseCall(body, &name, &params);
        } catch (const std::exception& e) {
            // The parser's exceptions are rewrapped as code 999 so that the generic handler below
            // does not report them with code 1.
            throw RpcFault(kFaultFacility, std::string("Invalid XML-RPC call: ") + e.what());
        }
        const Method* method = findMethod(name);
        if (!method)
            throw RpcFault(kFaultFacility, kNotRegistered);
        outcome = xmlrpc_c::rpcOutcome(method->handler(params));
    } catch (const RpcFault& fault) {
        outcome = xmlrpc_c::rpcOutcome(
            xmlrpc_c::fault(fault.what(), static_cast<xmlrpc_c::fault::code_t>(fault.code())));
    } catch (const std::exception& e) {
        outcome = xmlrpc_c::rpcOutcome(
            xmlrpc_c::fault(e.what(), static_cast<xmlrpc_c::fault::code_t>(kFaultMethod)));
    }
    std::string xml;
    xmlrpc_c::xml::generateResponse(outcome, &xml);
    JoinBase64Lines(xml);
    return xml;
}

// Checks run in a fixed order. A missing length gives 411 and a declared length above
// kMaxRequestBody gives 413, both before any byte is read. The sink then refuses once the inflated
// text would pass kMaxInflatedBody. Example: pieces of 10 MiB and then 7 MiB make 17 MiB, so
// reading stops and the answer is 413; any other failed read gives 400. Only status 200 carries a
// body.
RpcHttpAnswer TRPCServer::answerPost(std::optional<uint64_t> contentLength, const std::string& acceptEncoding,
                                     const RpcBodyReader& readBody) const {
    // Without a length the body's size is not known before it is read.
    if (!contentLength)
        return {411, {}};
    if (*contentLength > kMaxRequestBody)
        return {413, {}};
    std::string body;
    bool tooLarge = false;
    // The HTTP layer inflates a deflate body as it reads; a bomb stops at the bound, unexpanded.
    const bool read = readBody([&](const char* data, size_t length) {
        if (body.size() + length > kMaxInflatedBody) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge || !read)
        return {tooLarge ? 413 : 400, {}};
    const std::string answer = handleCall(body);
    // The flag tells the HTTP handler to set Content-Encoding for the deflated body.
    if (AcceptsDeflate(acceptEncoding))
        return {200, DeflateBody(answer), true};
    return {200, answer, false};
}

void TRPCServer::ApplySettings() {
    const int port = ReadSetting(kRpcPort).toInt();
    // A port outside 1..65535, including text that toInt reads as 0, falls back to the default.
    // The port is stored before SetActive, so a start made here uses it, while a listener that is
    // already running keeps the port it started with.
    port_ = port > 0 && port <= 65535 ? quint16(port) : quint16(IntegerDefault(kRpcPort));
    childReports_.readSettings();
    // If this throws RpcListenError, the steps below are skipped and the previous credentials stay
    // in force.
    SetActive(ReadSetting(kRpcActive).toBool());
    auto credentials = std::make_shared<const RpcCredentials>(
        RpcCredentials{ReadSetting(kRpcUser).toString(), ReadSetting(kRpcPassword).toString(),
                       ReadSetting(kRpcSalt).toString()});
    // This is read before the move below leaves the local pointer empty.
    const bool noPassword = credentials->password.trimmed().isEmpty();
    {
        std::lock_guard<std::mutex> lock(credentialsLock_);
        credentials_ = std::move(credentials);
    }
    // The warning is given only while listening, since an inactive server receives no calls to
    // refuse.
    if (Active() && noPassword)
        AddMessage(mkWarning, TranslateText("The report server refuses every call until a password is set."));
}

void TRPCServer::SetActive(bool active) {
    if (active == Active())
        return;
    if (!active) {
        Stop();
        return;
    }
    // The server is fully configured and bound before it is moved into server_. If binding throws,
    // the unique_ptr frees it and Active() stays false.
    auto server = std::make_unique<GuardedHttpServer>(kMaxPerAddress, kReadDeadline);
    // The pool gets kMaxConnections threads.
    server->new_task_queue = [] { return new httplib::ThreadPool(kMaxConnections); };
    // The HTTP layer is given the same raw body bound that answerPost checks.
    server->set_payload_max_length(kMaxRequestBody);
    // Headers and body leave in separate writes; without this each answer waits for the client's delayed
    // acknowledgement.
    server->set_tcp_nodelay(true);
    server->set_write_timeout(kReadDeadline);
    // The keep-alive timeout takes whole seconds: 10000 ms becomes 10.
    server->set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(kReadDeadline).count());
    // The library's default adds SO_REUSEPORT, which lets a second station bind the same port and take
    // half the calls with its own database; a taken port must fail here instead.
    server->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server->Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) {
        std::optional<uint64_t> length;
        if (request.has_header("Content-Length"))
            length = request.get_header_value<uint64_t>("Content-Length");
        const RpcHttpAnswer answer =
            answerPost(length, request.get_header_value("Accept-Encoding"), [&](const auto& sink) {
                const bool read = reader(sink);
                GuardedHttpServer::requestRead();
                return read;
            });
        response.status = answer.status;
        // Error statuses go out with no body.
        if (answer.status != 200)
            return;
        if (answer.deflated) {
            // The HTTP layer would compress again for a client that also names gzip.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
            response.set_header("Content-Encoding", "deflate");
        }
        response.set_content(answer.body, "text/xml");
    });
    // errno is cleared so that a failure which sets no error shows "?" rather than an old code.
    errno = 0;
    if (!server->bind_to_port("0.0.0.0", port_)) {
        const int error = errno;
        throw RpcListenError((TranslateText("The report server cannot listen on port") + " " +
                              QString::number(port_) + ": " +
                              (error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("?")))
                                 .toStdString());
    }
    GuardedHttpServer* running = server.get();
    listener_ = std::thread([running] { running->listen_after_bind(); });
    // A stop must find the loop running, or it would wait for a connection that never comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This polls every millisecond for at most 5 seconds; after that the server is kept even if
    // its loop has not started.
    while (!running->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // server_ is set only after the listener thread exists, so Stop always has a thread to join.
    server_ = std::move(server);
    listeningPort_ = port_;
    AddMessage(mkDebug, QStringLiteral("Report server listening on port %1").arg(port_));
}

void TRPCServer::Stop() {
    // Child reports are killed first, even when no listener runs, so the destructor ends them in
    // any state.
    childReports_.killAll();
    if (!server_)
        return;
    // stopping_ stays true through the whole shutdown, so request threads that check Stopping()
    // give up while this thread joins the listener.
    stopping_ = true;
    server_->stop();
    // Open connections, slow or idle ones included, end now rather than at their deadlines.
    server_->closeAll();
    if (listener_.joinable())
        listener_.join();
    server_.reset();
    stopping_ = false;
    listeningPort_ = 0;
    AddMessage(mkDebug, QStringLiteral("Report server stopped"));
}
