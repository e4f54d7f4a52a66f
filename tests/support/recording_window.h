#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "app/window_interface.h"

// A main window for core tests: registers itself while it lives, records what core code asked of it
// and answers message boxes from a script.
class RecordingWindow : public IMainWindow {
  public:
    struct Box {
        QString text, caption;
        int flags;
    };
    struct Message {
        int kind;
        QDateTime time;
        QString text;
    };
    struct ChartPoint {
        int sensorId, measure;
        double value;
        int recordNumber;
        qint32 time;
    };

    RecordingWindow() { RegisterMainWindow(this); }
    ~RecordingWindow() override { UnregisterMainWindow(this); }

    int showMessageBox(const QString& text, const QString& caption, int flags) override {
        boxes.push_back({text, caption, flags});
        return answer;
    }
    void appendMessage(int kind, const QDateTime& time, const QString& text) override {
        messages.push_back({kind, time, text});
    }
    MainPage activePage() const override { return page; }
    void showTransceiverState(bool open) override { states.push_back(open); }
    void updateTransceiverPage(bool open) override { pageUpdates.push_back(open); }
    bool captureSensorId(int sensorId) override {
        capturedIds.push_back(sensorId);
        return true;
    }
    void addChartPoint(int sensorId, int measure, double value, int recordNumber, qint32 time) override {
        chartPoints.push_back({sensorId, measure, value, recordNumber, time});
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : messages)
            texts << m.text;
        return texts;
    }

    int answer = MessageBox::ResultOk;
    MainPage page = MainPage::Main;
    std::vector<Box> boxes;
    std::vector<Message> messages;
    std::vector<bool> states;
    std::vector<bool> pageUpdates;
    std::vector<int> capturedIds;
    std::vector<ChartPoint> chartPoints;
};
