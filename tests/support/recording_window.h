/*
 * Stands in for the main window in core tests. It registers itself for its lifetime, keeps every
 * message box it is asked to show and answers each with the scripted `answer`, and reports `page`
 * as the active page. Message log entries go into public vectors that the test reads directly;
 * with a station, so do link states, transceiver page changes and chart points. The constructor
 * keeps every connection it makes so that the destructor can undo them.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <vector>

#include "core/foundation/message_log.h"
#include "core/foundation/window_interface.h"
#include "core/station/station.h"
#include "core/transceiver/packet_intake.h"
#include "core/transceiver/transceiver_link.h"

// A main window for core tests: registers itself while it lives, records what core code asked of it and
// what it announced (message log entries; with a station, link state, page refreshes and chart points),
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

    explicit RecordingWindow(Station* station = nullptr) {
        RegisterMainWindow(this);
        // Entries added on other threads (the alert sender) arrive through the test thread's events, as
        // they reach the real window.
        connections_.push_back(QObject::connect(&MessageLog::instance(), &MessageLog::messageAdded,
                                                &receiver_,
                                                [this](int kind, const QDateTime& time, const QString& text) {
                                                    // receiver_ lives on the constructing thread, so
                                                    // entries emitted on another thread are queued to
                                                    // it; the connection also ends when receiver_ is
                                                    // destroyed.
                                                    messages.push_back({kind, time, text});
                                                }));
        // Without a station, only message log entries are recorded.
        if (!station)
            return;
        // With no context object, these lambdas run directly on whichever thread emits.
        connections_.push_back(QObject::connect(&station->link(), &TransceiverLink::stateChanged,
                                                [this](bool open) { states.push_back(open); }));
        connections_.push_back(QObject::connect(&station->link(), &TransceiverLink::transceiverPageChanged,
                                                [this](bool open) { pageUpdates.push_back(open); }));
        connections_.push_back(
            QObject::connect(&station->intake(), &PacketIntake::chartPointAdded,
                             [this](int sensorId, int measure, double value, int recordNumber, qint32 time) {
                                 chartPoints.push_back({sensorId, measure, value, recordNumber, time});
                             }));
    }
    // The station connections have no context object, so they are cut here by hand; otherwise a
    // later signal would push into a destroyed window.
    ~RecordingWindow() override {
        for (const auto& c : connections_)
            QObject::disconnect(c);
        UnregisterMainWindow(this);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    // Each box is recorded before the scripted answer is returned.
    int showMessageBox(const QString& text, const QString& caption, int flags) override {
        boxes.push_back({text, caption, flags});
        return answer;
    }
    MainPage activePage() const override { return page; }
    bool captureSensorId(int sensorId) override {
        capturedIds.push_back(sensorId);
        // Every capture request is accepted.
        return true;
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& m : messages)
            texts << m.text;
        return texts;
    }

    // Reply for every message box; a test changes it before the call that shows one.
    int answer = MessageBox::ResultOk;
    MainPage page = MainPage::Main;
    std::vector<Box> boxes;
    std::vector<Message> messages;
    std::vector<bool> states;
    std::vector<bool> pageUpdates;
    std::vector<int> capturedIds;
    std::vector<ChartPoint> chartPoints;

  private:
    QObject receiver_;
    std::vector<QMetaObject::Connection> connections_;
};
