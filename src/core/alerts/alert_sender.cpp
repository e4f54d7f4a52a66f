#include "core/alerts/alert_sender.h"

#include <atomic>

#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/alerts/email_notifier.h"
#include "core/alerts/sms_gateway.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/result_codes.h"
#include "core/i18n/translate_text.h"
#include "core/net/curl_easy.h"

namespace {

std::mutex channelsMutex;
AlertChannels& InstalledChannels() {
    static AlertChannels channels;
    return channels;
}

AlertChannels CurrentChannels() {
    std::lock_guard lock(channelsMutex);
    return InstalledChannels();
}

// A station told to stop gives the alert on its way this long to finish, then cuts its transfers short:
// an operator (or the service manager) expects the station gone within seconds, and a server that has
// not answered by then is not going to.
constexpr std::chrono::seconds kShutdownGrace{2};
// Cut short, a transfer notices within about a second; reading settings and logging come on top.
constexpr std::chrono::seconds kAbortWait{2};

}  // namespace

void SetAlertChannels(AlertChannels channels) {
    std::lock_guard lock(channelsMutex);
    InstalledChannels() = std::move(channels);
}

// What the UI thread and the sender's thread share; the thread holds it too, so a thread left running at
// shutdown never reaches a sender that is gone.
struct AlertSender::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Alert> queue;
    bool stopping = false;
    bool abandoned = false;
    bool threadEnded = false;
    std::atomic<bool> abortTransfers{false};
    AlertSender* receiver = nullptr;  // cleared before the sender goes away
    std::thread thread;

    // The sender's thread only.
    std::optional<QDateTime> smsFailedAt, emailFailedAt;

    void run();
    bool deliver(const Alert& alert);
    bool isAbandoned() {
        std::lock_guard lock(mutex);
        return abandoned;
    }
};

namespace {

// One channel's result, or nothing while it rests after a failure.
template <typename Send>
std::optional<int> Attempt(std::optional<QDateTime>& failedAt, const char* restingNote, Send send) {
    if (failedAt && Now() < failedAt->addSecs(AlertSender::kRestSeconds)) {
        AddMessage(mkInformation, TranslateText(restingNote));
        return std::nullopt;
    }
    int result = kResultFailed;
    try {
        result = send();
    } catch (...) {
        // counts as a failure like any other
    }
    if (result == kResultFailed)
        failedAt = Now();
    else
        failedAt.reset();
    return result;
}

}  // namespace

bool AlertSender::Shared::deliver(const Alert& alert) {
    const AlertChannels channels = CurrentChannels();
    const std::optional<int> sms =
        Attempt(smsFailedAt, TranslatableText("SMS held back: it failed less than a minute ago."), [&] {
            if (alert.secondRecipients)
                return channels.smsSecond ? channels.smsSecond(alert.smsText)
                                          : SendSMSToSecondList(alert.smsText);
            return channels.sms ? channels.sms(alert.smsText)
                                : SendSMS(QString(), QString(), QString(), alert.smsText, false);
        });
    if (isAbandoned())
        return false;
    QString note;
    if (sms == kResultOk)
        note = alert.smsSentNote;
    else if (sms == kResultFailed)
        note = alert.smsFailedNote;
    const QString body = alert.bodyBeforeNote + note + alert.bodyAfterNote;
    const std::optional<int> email =
        Attempt(emailFailedAt, TranslatableText("E-mail held back: it failed less than a minute ago."), [&] {
            if (alert.secondRecipients) {
                return channels.emailSecond ? channels.emailSecond(alert.subject, body)
                                            : SendEmailToSecondList(alert.subject, body);
            }
            return channels.email
                       ? channels.email(alert.subject, body)
                       : SendEmail(QString(), 0, QString(), QString(), QString(), alert.subject, body);
        });
    return sms == kResultOk || email == kResultOk;
}

void AlertSender::Shared::run() {
    for (;;) {
        Alert alert;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                break;
            alert = std::move(queue.front());
            queue.pop_front();
        }
        bool wentOut = false;
        try {
            wentOut = deliver(alert);
        } catch (...) {
            // counts as not sent: the next out-of-range reading tries again
        }
        std::lock_guard lock(mutex);
        if (receiver) {
            QMetaObject::invokeMethod(
                receiver,
                [target = receiver, id = alert.sensorId, measure = alert.measure, wentOut] {
                    target->finish(id, measure, wentOut);
                },
                Qt::QueuedConnection);
        }
    }
}

AlertSender::AlertSender(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->receiver = this;
    shared_->thread = std::thread([shared = shared_] {
        SetTransferAbortFlag(&shared->abortTransfers);
        try {
            shared->run();
        } catch (...) {
            // nothing may leave the thread; alerts still queued are lost with it
        }
        std::lock_guard lock(shared->mutex);
        shared->threadEnded = true;
        shared->ended.notify_all();
    });
}

AlertSender::~AlertSender() {
    shutDown();
}

bool AlertSender::send(Alert alert) {
    if (shutDown_)
        return false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(alert));
    }
    shared_->wake.notify_one();
    ++pending_;
    return true;
}

void AlertSender::finish(int sensorId, int measure, bool wentOut) {
    if (shutDown_)
        return;
    --pending_;
    emit alertDone(sensorId, measure, wentOut);
}

void AlertSender::shutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    // Alerts still queued are tried too, so each one is either sent or logged as failed: once the grace
    // is over the transfers are cut short and fail at once, which the clients log.
    shared_->wake.notify_one();
    bool ended = shared_->ended.wait_for(lock, kShutdownGrace, [this] { return shared_->threadEnded; });
    if (!ended) {
        shared_->abortTransfers = true;
        ended = shared_->ended.wait_for(lock, kAbortWait, [this] { return shared_->threadEnded; });
    }
    shared_->abandoned = !ended;
    // Results still on their way are not wanted any more.
    shared_->receiver = nullptr;
    lock.unlock();
    if (ended)
        shared_->thread.join();
    else
        shared_->thread.detach();
    pending_ = 0;
}
