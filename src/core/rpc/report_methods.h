#pragma once

#include <xmlrpc-c/base.hpp>

#include <functional>
#include <optional>

#include "core/reports/report_rows.h"
#include "core/rpc/rpc_digest.h"

// The live table as report 4 shows it, taken on the thread that owns the table; nothing when it cannot be
// had (the station is stopping), and the call then ends with a fault.
using OnlineSnapshotSource = std::function<std::optional<SensorsOnlineSnapshot>()>;

// The report server's three methods. Each checks the number of arguments, then each argument's type from
// the first to the last, then the digest; the first failure, and any error while the answer is built,
// raises RpcFault of code 1. Safe to run on several request threads at once: every report run and every
// query has a database connection of its own.
xmlrpc_c::value GetReportList(const RpcCredentials& credentials, const xmlrpc_c::paramList& params);
xmlrpc_c::value GetReportParams(const RpcCredentials& credentials, const xmlrpc_c::paramList& params);
xmlrpc_c::value GetReport(const RpcCredentials& credentials, const xmlrpc_c::paramList& params,
                          const OnlineSnapshotSource& onlineSnapshot);
