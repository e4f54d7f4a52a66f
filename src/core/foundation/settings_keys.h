#pragma once

#include "core/foundation/settings.h"

// Every setting of the station, once: where it is stored, its section and key, its kind, its default
// (as text; empty where the reader supplies one computed at run time) and whether it is kept scrambled.
// Readers and writers name these entries instead of repeating section and key strings.

enum class SettingStore {
    Ini,      // per-user INI file: layouts, dialog choices
    Machine,  // machine-wide store: operational settings the service sees too
};

struct SettingKey {
    SettingStore store;
    const char* section;
    const char* key;
    TSettingKind kind;
    const char* defaultText;
    bool scrambled = false;
};

// Per-user INI file.
inline constexpr SettingKey kLanguageIndex{SettingStore::Ini, "LANGUAGE", "LANGINDEX", skString,
                                           ""};  // default: DefaultLanguage
inline constexpr SettingKey kLanguageChanged{SettingStore::Ini, "LANGUAGE", "CHANGED", skString, ""};
inline constexpr SettingKey kLanguageCode{SettingStore::Ini, "LANGUAGE", "CODE", skString, ""};
inline constexpr SettingKey kTransceiverFirmware{SettingStore::Ini, "TRANSCEIVER", "FIRMWARE", skString,
                                                 ""};  // default: program folder + hlvnsc00.hlv
inline constexpr SettingKey kInfoPanelHeight{SettingStore::Ini, "COMPSPOS", "INFOPANELHEIGHT", skInteger,
                                             "100"};
inline constexpr SettingKey kHistoryPanelWidth{SettingStore::Ini, "COMPSPOS", "HISTORYPANELWIDTH", skInteger,
                                               "480"};
inline constexpr SettingKey kHistorySensorId{SettingStore::Ini, "HISTORYVALUES", "SENSORID", skInteger, "-1"};
inline constexpr SettingKey kHistoryMeasure{SettingStore::Ini, "HISTORYVALUES", "MEASURE", skInteger, "1"};
inline constexpr SettingKey kHistoryStart{SettingStore::Ini, "HISTORYVALUES", "DATAINI", skInteger,
                                          ""};  // default: today
inline constexpr SettingKey kHistoryEnd{SettingStore::Ini, "HISTORYVALUES", "DATAFIM", skInteger,
                                        ""};  // default: today
// The field the Sensors grid groups its rows by; empty for none.
inline constexpr SettingKey kSensorsGroupBy{SettingStore::Ini, "GRIDSENSORS", "GROUPBY", skString,
                                            "AREACODE"};
// The desktop's short sound at each new alarm; off unless the user asks for it.
inline constexpr SettingKey kAlarmSound{SettingStore::Ini, "ALARM", "SOUND", skBoolean, "0"};
inline constexpr SettingKey kVisualTheme{SettingStore::Ini, "VISUAL", "THEME", skInteger, "1"};
inline constexpr SettingKey kExportDir{SettingStore::Ini, "EXPORT", "DIR", skString, ""};
inline constexpr SettingKey kExportZone{SettingStore::Ini, "EXPORT", "ZONE", skString, "000"};
inline constexpr SettingKey kExportStart{SettingStore::Ini, "EXPORT", "DATAINI", skInteger,
                                         ""};  // default: today
inline constexpr SettingKey kExportEnd{SettingStore::Ini, "EXPORT", "DATAEND", skInteger,
                                       ""};  // default: today
inline constexpr SettingKey kReportStart{SettingStore::Ini, "REPORTPARAMVALUES", "DATAINI", skInteger,
                                         ""};  // default: today
inline constexpr SettingKey kReportEnd{SettingStore::Ini, "REPORTPARAMVALUES", "DATAFIM", skInteger,
                                       ""};  // default: today
inline constexpr SettingKey kReportLogMeasures{SettingStore::Ini, "REPORTPARAMVALUES", "MEASURES_CLB",
                                               skInteger, "0"};
inline constexpr SettingKey kReportMeasure{SettingStore::Ini, "REPORTPARAMVALUES", "MEASURES_CB", skInteger,
                                           "0"};

// Machine-wide store.
inline constexpr SettingKey kDebugApp{SettingStore::Machine, "DEBUG", "APP", skInteger, "0"};
inline constexpr SettingKey kLastRunVersion{SettingStore::Machine, "VANDRELIX", "VERSION", skString, ""};
inline constexpr SettingKey kTransceiverPort{SettingStore::Machine, "TRANSCEIVER", "PORT", skInteger, "1"};
inline constexpr SettingKey kTransceiverBaudRate{SettingStore::Machine, "TRANSCEIVER", "BAUDRATE", skInteger,
                                                 "115200"};
inline constexpr SettingKey kSmsSend{SettingStore::Machine, "SMS", "SENDSMS", skBoolean, "0"};
inline constexpr SettingKey kSmsUserId{SettingStore::Machine, "SMS", "USERID", skString, ""};
inline constexpr SettingKey kSmsPassword{SettingStore::Machine, "SMS", "USERPASSWORD", skString, "", true};
inline constexpr SettingKey kSmsPhones{SettingStore::Machine, "SMS", "CELLPHONES", skString, ""};
inline constexpr SettingKey kSmsGateway{SettingStore::Machine, "SMS", "GATEWAY", skString,
                                        "http://sms-gateway.vandrelix.invalid"};
inline constexpr SettingKey kEmailSend{SettingStore::Machine, "EMAIL", "SENDEMAIL", skBoolean, "0"};
inline constexpr SettingKey kEmailHost{SettingStore::Machine, "EMAIL", "HOST", skString, ""};
// Text as the configuration dialog shows it; the notifier takes 587 when it is not a port number.
inline constexpr SettingKey kEmailPort{SettingStore::Machine, "EMAIL", "PORT", skString, ""};
inline constexpr SettingKey kEmailUserName{SettingStore::Machine, "EMAIL", "USERNAME", skString, ""};
inline constexpr SettingKey kEmailPassword{SettingStore::Machine, "EMAIL", "PASSWD", skString, "", true};
inline constexpr SettingKey kEmailTo{SettingStore::Machine, "EMAIL", "TO", skString, ""};
inline constexpr SettingKey kEmailCaFile{SettingStore::Machine, "EMAIL", "CAFILE", skString, ""};
// Where an alarm nobody acknowledged in time goes once more.
inline constexpr SettingKey kSmsPhones2{SettingStore::Machine, "SMS", "CELLPHONES2", skString, ""};
inline constexpr SettingKey kEmailTo2{SettingStore::Machine, "EMAIL", "TO2", skString, ""};
// Alarm rules, in whole minutes; 0 switches each off.
inline constexpr SettingKey kAlarmSilentMinutes{SettingStore::Machine, "ALARM", "SILENT_MINUTES", skInteger,
                                                "30"};
inline constexpr SettingKey kAlarmDelayMinutes{SettingStore::Machine, "ALARM", "DELAY_MINUTES", skInteger,
                                               "0"};
inline constexpr SettingKey kAlarmEscalateMinutes{SettingStore::Machine, "ALARM", "ESCALATE_MINUTES",
                                                  skInteger, "0"};
inline constexpr SettingKey kRpcActive{SettingStore::Machine, "RPCSERVER", "ACTIVE", skBoolean, "0"};
inline constexpr SettingKey kRpcPort{SettingStore::Machine, "RPCSERVER", "PORT", skInteger, "8080"};
inline constexpr SettingKey kRpcUser{SettingStore::Machine, "RPCSERVER", "USER", skString, ""};
inline constexpr SettingKey kRpcPassword{SettingStore::Machine, "RPCSERVER", "PASSWORD", skString, "", true};
// Known to every client; a setting so an installation can change it, the fixed text by default.
inline constexpr SettingKey kRpcSalt{SettingStore::Machine, "RPCSERVER", "SALT", skString,
                                     "KestralVondMiraquelTessHobanUy"};
// Bounds on each report asked for over the network, which runs in a child process: its address space,
// its running time, and how many run at once.
inline constexpr SettingKey kRpcReportMb{SettingStore::Machine, "RPCSERVER", "REPORT_MB", skInteger, "512"};
inline constexpr SettingKey kRpcReportSeconds{SettingStore::Machine, "RPCSERVER", "REPORT_SECONDS", skInteger,
                                              "300"};
inline constexpr SettingKey kRpcMaxReports{SettingStore::Machine, "RPCSERVER", "MAXREPORTS", skInteger, "2"};
// Where the upgrade INI file and the installer are published: a web address or a shared folder. The
// default names no real host until an installation sets its server.
inline constexpr SettingKey kUpgradeUrl{SettingStore::Machine, "UPGRADE", "URL", skString,
                                        "http://upgrade.vandrelix.invalid/vandrelix/"};
// The largest installer the upgrade fetches, in bytes (at most 2147483647): a server cannot fill the disk
// with a download.
inline constexpr SettingKey kUpgradeMaxBytes{SettingStore::Machine, "UPGRADE", "MAXBYTES", skInteger,
                                             "536870912"};

inline constexpr const SettingKey* kAllSettings[] = {
    &kLanguageIndex,     &kLanguageChanged,
    &kLanguageCode,      &kTransceiverFirmware,
    &kInfoPanelHeight,   &kHistoryPanelWidth,
    &kHistorySensorId,   &kHistoryMeasure,
    &kHistoryStart,      &kHistoryEnd,
    &kSensorsGroupBy,    &kVisualTheme,
    &kExportDir,         &kExportZone,
    &kExportStart,       &kExportEnd,
    &kReportStart,       &kReportEnd,
    &kReportLogMeasures, &kReportMeasure,
    &kDebugApp,          &kLastRunVersion,
    &kTransceiverPort,   &kTransceiverBaudRate,
    &kSmsSend,           &kSmsUserId,
    &kSmsPassword,       &kSmsPhones,
    &kSmsGateway,        &kEmailSend,
    &kEmailHost,         &kEmailPort,
    &kEmailUserName,     &kEmailPassword,
    &kEmailTo,           &kEmailCaFile,
    &kRpcActive,         &kRpcPort,
    &kRpcUser,           &kRpcPassword,
    &kRpcSalt,           &kRpcReportMb,
    &kRpcReportSeconds,  &kRpcMaxReports,
    &kUpgradeUrl,        &kSmsPhones2,
    &kEmailTo2,          &kAlarmSilentMinutes,
    &kAlarmDelayMinutes, &kAlarmEscalateMinutes,
    &kUpgradeMaxBytes,   &kAlarmSound,
};

// The declared default of an integer setting.
inline int IntegerDefault(const SettingKey& setting) {
    return wholeNumberOr(QString::fromLatin1(setting.defaultText), 0);
}

// Reads a setting from its store with its own default, or with the given one where the default is
// computed at run time. Scrambled settings come back in clear.
QVariant ReadSetting(const SettingKey& setting);
QVariant ReadSetting(const SettingKey& setting, const QString& defaultText);
// Writes a setting to its store, scrambled where it is kept so. Raises SettingsWriteError.
void WriteSetting(const SettingKey& setting, const QVariant& value);
// Writes back a value a window showed, as WriteSetting; but a value still equal to the one in use is not
// written into a machine store this user cannot read: it could not be, and nothing would change.
void WriteSettingBack(const SettingKey& setting, const QVariant& value);
