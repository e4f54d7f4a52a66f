#include "store/udm.h"

#include <QFile>
#include <exception>

#include "alerts/add_message.h"
#include "app/busy_cursor.h"
#include "app/general_error.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/settings.h"
#include "app/version.h"

TDM* DM = nullptr;

namespace {
constexpr int kSaveIntervalMs = 60000;
}

TDM::TDM(QObject* parent) : QObject(parent), TableSensorsOnline(this) {
    DM = this;
    TimerOnline.setInterval(kSaveIntervalMs);
    connect(&TimerOnline, &QTimer::timeout, this, &TDM::TimerOnlineTimer);
    TimerOnline.start();
    DataModuleCreate();
}

TDM::~TDM() {
    DataModuleDestroy();
    if (DM == this) DM = nullptr;
}

QString TDM::GetExeVersion() { return QStringLiteral(VANDRELIX_VERSION); }

void TDM::CheckVersionChange() {
    const QString version = GetExeVersion();
    if (ReadRegValue(skString, "VANDRELIX", "VERSION").toString() == version) return;
    QFile::remove(GetSettingsDir() + "Browser.xml");
    WriteRegValue(skString, "VANDRELIX", "VERSION", version);
}

void TDM::DataModuleCreate() {
    BusyCursor busy;
    try {
        // From here on every INI access uses the per-user settings folder.
        GetSettingsDir();
        SecureMachineStore();
        DebugEnabled = ReadRegValue(skInteger, "DEBUG", "APP", "0").toInt() != 0;
        CheckVersionChange();
        OpenLiveTables();
        OpenDatabase();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

void TDM::DataModuleDestroy() {
    TimerOnline.stop();
    // Readings that arrived since the last quarter hour are saved, not discarded: they are stamped with
    // the moment of shutdown.
    try {
        SaveDataToDB();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    CloseLiveTables();
    try {
        CloseDatabase();
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}
