#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/rpc/child_reports.h"
#include "core/rpc/report_methods.h"
#include "core/rpc/rpc_digest.h"
#include "core/rpc/rpc_http_answer.h"

class GuardedHttpServer;

// The port could not be opened; the text is the transport's.
class RpcListenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The remote report service: XML-RPC calls by HTTP POST on a pool of request threads (at most 100
// connections at a time, kMaxPerAddress from one address, each request read within kReadDeadline), dispatched
// through a table of the three report methods plus introspection. Faults of the methods carry code 1, unknown
// methods and unparsable calls 999. Deflate request bodies are inflated within bounds; responses are deflated
// for clients that accept it.
//
// ApplySettings and SetActive belong to the thread that created the server; requests run on the pool's
// threads and see the credentials of one ApplySettings or the next, never a mix.
class TRPCServer {
  public:
    using Handler = std::function<xmlrpc_c::value(const xmlrpc_c::paramList&)>;

    // reportProgram is the station's own executable, which makes each report asked for (see ChildReports).
    explicit TRPCServer(OnlineSnapshotSource onlineSnapshot = {}, QString reportProgram = QString());
    ~TRPCServer();
    TRPCServer(const TRPCServer&) = delete;
    TRPCServer& operator=(const TRPCServer&) = delete;

    // Reads the port (for the next start), starts or stops listening, then takes the user, password and
    // salt over. Raises RpcListenError when the port cannot be opened; the credentials then stay as they
    // were.
    void ApplySettings();
    // Starts or stops listening on all interfaces; nothing when the state does not change. Raises
    // RpcListenError.
    void SetActive(bool active);
    bool Active() const { return server_ != nullptr; }
    // True while listening is being stopped: a request waiting for the creating thread must give up, as
    // that thread is waiting for the request.
    bool Stopping() const { return stopping_.load(); }

    ChildReports& childReports() { return childReports_; }

    quint16 Port() const { return port_; }
    // The port of the running listener (the one it started with).
    quint16 ListeningPort() const { return listeningPort_; }

    // The whole answer to one request body (an XML-RPC response or fault); public for tests.
    std::string handleCall(const std::string& body) const;
    // The answer to one POST from its headers' values as sent and its body; what the HTTP handler does
    // after the request line and headers are read. Public for tests and fuzzing.
    RpcHttpAnswer answerPost(std::optional<uint64_t> contentLength, const std::string& acceptEncoding,
                             const RpcBodyReader& readBody) const;

    static constexpr int kMaxConnections = 100;
    // Further connections from one address are refused, so that no one client holds the pool; a site's
    // sixteen report clients behind one address still fit.
    static constexpr int kMaxPerAddress = 20;
    // From the moment a request is awaited until it is read; an answer being computed has none.
    static constexpr std::chrono::milliseconds kReadDeadline{10000};
    // Bounds on what a caller may send: the body as it arrives and after inflation.
    static constexpr size_t kMaxRequestBody = 1 << 20;
    static constexpr size_t kMaxInflatedBody = 16 << 20;

  private:
    struct Method {
        std::string name;
        Handler handler;
        std::string help;
        std::string signature;
    };
    void registerMethods();
    const Method* findMethod(const std::string& name) const;
    xmlrpc_c::value introspect(const std::string& name, const xmlrpc_c::paramList& params) const;
    std::shared_ptr<const RpcCredentials> Credentials() const;
    void Stop();

    std::vector<Method> methods_;
    OnlineSnapshotSource onlineSnapshot_;
    ChildReports childReports_;
    quint16 port_ = 8080;
    quint16 listeningPort_ = 0;
    mutable std::mutex credentialsLock_;
    std::shared_ptr<const RpcCredentials> credentials_;
    std::unique_ptr<GuardedHttpServer> server_;
    std::thread listener_;
    std::atomic<bool> stopping_{false};
};
