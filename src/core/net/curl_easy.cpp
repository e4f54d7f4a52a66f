/*
 * Wraps each libcurl transfer in a handle that owns it and whose option calls stop at the first
 * failure. It also holds the process-wide state every handle reads during setup: the time limits,
 * read on each applyCommonOptions call, and a per-thread abort flag. A client constructs CurlEasy,
 * which runs libcurl's global init first, then sets options, calls applyCommonOptions and then
 * perform. perform returns a recorded preparation failure before any transfer starts.
 * AppendUpToLimit is the write callback that caps how much a response may hold.
 */
#include "core/net/curl_easy.h"

#include <algorithm>
#include <atomic>

#include "core/net/network_timeouts.h"

namespace {

// Zero means unset, and CurrentNetworkTimeouts then uses the header's constants. They are atomic
// because handles on any thread read them.
std::atomic<long long> connectTimeoutMs{0};
std::atomic<long long> totalTimeoutMs{0};

// curl_global_init is not safe to run concurrently with other libcurl calls, so it runs exactly once,
// before the first handle, whichever thread gets there first.
void InitLibcurlOnce() {
    static const CURLcode initResult = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initResult;  // a failed init shows up as curl_easy_init returning nothing
}

// Held per thread, so one thread's SetTransferAbortFlag reaches only handles set up on that
// thread. The pointer is copied into the handle by applyCommonOptions, so a later change does not
// reach a handle already set up.
thread_local const std::atomic<bool>* transferAbortFlag = nullptr;

int AbortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

void SetTransferAbortFlag(const std::atomic<bool>* flag) {
    transferAbortFlag = flag;
}

NetworkTimeouts CurrentNetworkTimeouts() {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const long long connect = connectTimeoutMs.load();
    const long long total = totalTimeoutMs.load();
    // With connect unset and total stored as 250, the result is 10 s and 250 ms.
    return {connect > 0 ? milliseconds(connect) : milliseconds(seconds(kConnectTimeoutSeconds)),
            total > 0 ? milliseconds(total) : milliseconds(seconds(kTotalTimeoutSeconds))};
}

void SetNetworkTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    connectTimeoutMs.store(connect.count());
    totalTimeoutMs.store(total.count());
}

CurlEasy::CurlEasy() {
    InitLibcurlOnce();
    handle_ = curl_easy_init();
    if (handle_)
        setOption(CURLOPT_ERRORBUFFER, errorBuffer_);
    else
        firstError_ = CURLE_FAILED_INIT;
}

CurlEasy::~CurlEasy() {
    if (handle_)
        curl_easy_cleanup(handle_);
}

QString CurlEasy::errorText(CURLcode code) const {
    const QString detail = QString::fromUtf8(errorBuffer_).trimmed();
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
}

void CurlEasy::applyCommonOptions(const char* protocols) {
    const NetworkTimeouts limits = CurrentNetworkTimeouts();
    setOption(CURLOPT_NOSIGNAL, 1L);
    setOption(CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect.count()));
    setOption(CURLOPT_TIMEOUT_MS, long(limits.total.count()));
    setOption(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    setOption(CURLOPT_PROTOCOLS_STR, protocols);
    if (transferAbortFlag) {
        setOption(CURLOPT_XFERINFOFUNCTION, AbortWhenAsked);
        // libcurl takes a non-const void*. AbortWhenAsked only loads through it.
        setOption(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(transferAbortFlag));
        // libcurl leaves progress callbacks off by default, so without this AbortWhenAsked would
        // never run.
        setOption(CURLOPT_NOPROGRESS, 0L);
    }
}

CURLcode CurlEasy::perform() {
    if (firstError_ != CURLE_OK)
        return firstError_;
    return curl_easy_perform(handle_);
}

bool CurlStringList::append(const QByteArray& entry) {
    curl_slist* grown = curl_slist_append(list_, entry.constData());
    if (!grown)
        return false;
    list_ = grown;
    return true;
}

size_t AppendUpToLimit(char* data, size_t size, size_t count, void* target) {
    const size_t bytes = size * count;
    auto* body = static_cast<CappedBody*>(target);
    // Room is clamped at zero, so a body already at its limit takes nothing. With limit 100, 90
    // bytes held and 30 arriving, room is 10: 10 bytes are appended, cut is set and 0 is returned.
    const size_t room = size_t(std::max<qsizetype>(body->limit - body->data.size(), 0));
    try {
        body->data.append(data, qsizetype(std::min(bytes, room)));
    } catch (...) {
        return 0;  // libcurl turns a short count into a write error; nothing may unwind through C code
    }
    if (bytes > room) {
        body->cut = true;
        return 0;
    }
    return bytes;
}
