#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Where an alert goes out: the SMS and e-mail channels with their stored settings. Each returns 0 when
// the alert went out, -1 when it failed and -4 when the channel is switched off.
struct AlertChannels {
    std::function<int(const QString& text)> sms;
    std::function<int(const QString& subject, const QString& body)> email;
    // The second phone and addressee lists, for alarms nobody acknowledged in time.
    std::function<int(const QString& text)> smsSecond;
    std::function<int(const QString& subject, const QString& body)> emailSecond;
};
// The measure code of an alert sent again because nobody acknowledged it: no watch waits for its result.
inline constexpr int kEscalationAlert = -2;

// Replaces the channels (tests); an empty set restores SMS and e-mail with their stored settings. An
// alert already being sent keeps the channels it started with.
void SetAlertChannels(AlertChannels channels);

// One alert as the limit watch decided it. The e-mail body is completed once the SMS result is known:
// the note for that result goes between its two parts.
struct Alert {
    int sensorId = 0;
    int measure = 0;  // or kSilenceAlarm, or kEscalationAlert
    // To the second phone and addressee lists instead of the first.
    bool secondRecipients = false;
    QString smsText;
    QString subject;
    QString bodyBeforeNote;
    QString bodyAfterNote;
    QString smsSentNote;
    QString smsFailedNote;
};

// Sends the limit watch's alerts on a thread of its own, one alert after the other and for each the SMS
// before the e-mail, so that no server holds up packet handling. The thread touches no data module or
// window: the channels read their own settings and report through AddMessage, and each result comes
// back to the UI thread as alertDone.
//
// A channel that failed rests for a minute (Now(), so tests need not wait): an alert within that time
// skips it, which counts as not sent, and notes the skip once in the message log (Information). A
// skipped SMS adds no note to the e-mail, as one switched off adds none.
class AlertSender : public QObject {
    Q_OBJECT
  public:
    static constexpr int kRestSeconds = 60;

    explicit AlertSender(QObject* parent = nullptr);
    ~AlertSender() override;
    AlertSender(const AlertSender&) = delete;
    AlertSender& operator=(const AlertSender&) = delete;

    // Queues an alert; false once shut down. UI thread.
    bool send(Alert alert);
    // True when every alert handed over has been sent and its result delivered. UI thread.
    bool idle() const { return pending_ == 0; }
    // Takes no more alerts and drops the queued ones. The alert being sent gets a short grace to finish;
    // then its transfers are cut short (they fail as any unanswered send does). A sender that still has
    // not ended is left to end on its own: it starts no e-mail after that, and its result goes nowhere.
    void shutDown();

  signals:
    // An alert is done: wentOut when its SMS or its e-mail went out. Emitted on the UI thread.
    void alertDone(int sensorId, int measure, bool wentOut);

  private:
    struct Shared;
    void finish(int sensorId, int measure, bool wentOut);

    std::shared_ptr<Shared> shared_;
    int pending_ = 0;
    bool shutDown_ = false;
};
