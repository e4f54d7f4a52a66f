#pragma once

#include <QList>
#include <QString>

#include "core/transceiver/transceiver_library.h"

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
    TransceiverEventProc afterOpen = nullptr;
    TransceiverEventProc afterClose = nullptr;

    // Installs a fresh fake as the transceiver library of the station's link (and of links made later)
    // and returns it.
    static FakeTransceiver& install();
    static void uninstall();
};
