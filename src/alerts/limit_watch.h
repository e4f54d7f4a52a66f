#pragma once

#include <QString>
#include <functional>

// Where an alert goes out: the SMS and e-mail channels with their stored settings. Each returns 0 when
// the alert went out, -1 when it failed and -4 when the channel is switched off.
struct AlertChannels {
    std::function<int(const QString& text)> sms;
    std::function<int(const QString& subject, const QString& body)> email;
};
// Replaces the channels (tests); an empty set restores SMS and e-mail with their stored settings.
void SetAlertChannels(AlertChannels channels);

class TDM;

// Compares logged readings with their sensor's limits, on the data module's sensor snapshot and warning
// flags, which the station hands in.
class LimitWatch {
  public:
    explicit LimitWatch(TDM& dataModule) : dm_(dataModule) {}

    // Compares one logged reading with its sensor's limits. An out-of-range reading is always logged;
    // the first one also goes out by SMS and e-mail, then the alert is held back by the sensor's warning
    // flag until a reading comes back well inside the range. Never raises.
    void CheckLimits(int sensorId, int measure, int warningRow, double value);

  private:
    void RunCheck(int sensorId, int measure, double value);

    TDM& dm_;
};
