#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// One sensor as the parameter document offers it.
struct ParamsSensorItem {
    qint32 sensorId;
    QString description;
};

// The description of a report's input form that remote clients show to collect GetReport's Params: lines
// ended by CR LF, texts translated and escaped as XML character data. Report 4 takes no input, the audit
// trail (5) the dates only.
QString ReportParamsDocument(qint32 reportId, const std::vector<ParamsSensorItem>& sensors);

// Every sensor, disabled ones included, by description then id, read on a connection of the caller's
// thread. Raises RpcFault (code 1, the database's text) when the database cannot be read.
std::vector<ParamsSensorItem> ParamsSensorList();
