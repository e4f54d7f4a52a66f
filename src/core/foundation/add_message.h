#pragma once

#include <QDateTime>
#include <QString>

struct ExcursionReading;

// Message kinds: 0 to 5 are shown in the main window's message log; 99 goes to the debug log only.
// The numbers are stored with alarm events: never renumber one.
enum MessageKind {
    mkNormal = 0,
    mkLimitMin = 1,
    mkLimitMax = 2,
    mkInformation = 3,
    mkWarning = 4,
    mkSensorSilent = 5,  // a sensor that sent nothing for too long, and its return
    mkDebug = 99,
};

// The untranslated description of a kind ("Normal" ... "Sensor silent"); empty for other kinds.
QString MessageKindDescription(int kind);
// A kind the message log shows (and the service's journal writes): one with a description.
bool IsShownMessageKind(int kind);

// The station's message log. Callers translate their texts first. Kinds other than 99 go to the
// listeners of MessageLog (the main window's message table while a window exists; in the service role,
// the shown kinds also the journal on standard error); kind 99 reaches the debug log while debugging is on.
// Safe from any thread; never raises for the debug log: a trace that cannot be written is reported once
// (standard error and a warning entry) and skipped, so readings, alarms and saves go on.
void AddMessage(int kind, const QString& text);
// An entry that belongs to an alarm event someone must acknowledge (alarm_event's ID).
void AddAlarmMessage(int kind, const QString& text, qint64 alarmId);
// An out-of-range reading that arrived at `when`: logged as every entry is, its value carried along so the
// message grid can show one row per excursion (alarmId 0 while no alarm was raised for it yet).
void AddReadingMessageAt(int kind, const QDateTime& when, const QString& text, qint64 alarmId,
                         const ExcursionReading& reading);

// A debug log failure is reported once per start: the station re-arms the report when it reads the switch.
void RearmDebugLogReport();
