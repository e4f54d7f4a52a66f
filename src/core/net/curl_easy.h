#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <atomic>

// One libcurl transfer with its error buffer, released on every way out of the scope that owns it.
// Options are set through setOption, which keeps the first failure and skips every later call, so a
// client sets everything in one straight sequence and checks once, at perform().
class CurlEasy {
  public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    template <typename T>
    void setOption(CURLoption option, T value) {
        if (firstError_ == CURLE_OK)
            firstError_ = curl_easy_setopt(handle_, option, value);
    }
    // Records a failure found while preparing the transfer (a list that could not grow, ...).
    void fail(CURLcode code) {
        if (firstError_ == CURLE_OK)
            firstError_ = code;
    }
    CURLcode firstError() const { return firstError_; }

    // Options every transfer of the station carries: its time limits, no signals (the station is
    // threaded), TLS 1.2 or newer, and only the given protocols ("http,https", "smtp").
    void applyCommonOptions(const char* protocols);

    // The first preparation failure, else the transfer's own result.
    CURLcode perform();

    // libcurl's own detail for the failure when it gave one (it names host and port, never the URL's
    // query or the credentials), else the general text of the code.
    QString errorText(CURLcode code) const;

  private:
    CURL* handle_ = nullptr;
    CURLcode firstError_ = CURLE_OK;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// Transfers started on the calling thread give up (CURLE_ABORTED_BY_CALLBACK, within about a second)
// once the flag is set: a thread that sends at shutdown is not held to its servers' time limits. The flag
// must outlive the thread's transfers; nullptr removes it.
void SetTransferAbortFlag(const std::atomic<bool>* flag);

// A libcurl header or recipient list.
class CurlStringList {
  public:
    CurlStringList() = default;
    ~CurlStringList() { curl_slist_free_all(list_); }
    CurlStringList(const CurlStringList&) = delete;
    CurlStringList& operator=(const CurlStringList&) = delete;

    // False when libcurl could not take the entry (out of memory).
    bool append(const QByteArray& entry);
    curl_slist* get() const { return list_; }

  private:
    curl_slist* list_ = nullptr;
};

// A response body kept up to a limit: a peer decides how much it sends, not how much the station holds.
struct CappedBody {
    explicit CappedBody(qsizetype limit) : limit(limit) {}
    QByteArray data;
    qsizetype limit;
    bool cut = false;  // the peer sent more than the limit; the transfer was stopped there
};

// Write callback collecting a response into the CappedBody given as user data. Once the limit is
// reached it stops the transfer, which then ends with CURLE_WRITE_ERROR and `cut` set.
size_t AppendUpToLimit(char* data, size_t size, size_t count, void* target);
