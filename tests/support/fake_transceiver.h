#pragma once

#include <QList>
#include <QString>

#include "core/transceiver/transceiver_library.h"

class TransceiverLink;

// A transceiver library made of plain functions, driven by the test: what the station asked of it is
// recorded, its answers are set beforehand.
struct FakeTransceiver {
    int linkState = -2;  // -2 no port object until CreatePort
    int setPortResult = 0;
    int openResult = 0;
    int clearAnswer = 0;
    int commitAnswer = 0;
    int firmwareResult = 0;
    int createCalls = 0;
    int port = 0;
    int baud = 0;
    QList<int> clears;  // the flags of every clear
    QList<int> added;
    int commits = 0;
    QString firmwarePath;
    TransceiverPacketProc packetProc = nullptr;
    // The library's optional pair: packets with the time its reader read them, and the clock it asks.
    TransceiverStampedPacketProc stampedPacketProc = nullptr;
    TransceiverClockProc arrivalClock = nullptr;
    TransceiverEventProc afterOpen = nullptr;
    TransceiverEventProc afterClose = nullptr;

    // Installs a fresh fake as the transceiver library of links made later and, when given, of a link that
    // already exists, and returns it.
    static FakeTransceiver& install(TransceiverLink* link = nullptr);
    // Takes the fake away from links made later and, when given, unloads it from an existing link.
    static void uninstall(TransceiverLink* link = nullptr);
};
