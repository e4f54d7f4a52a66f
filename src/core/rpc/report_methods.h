#pragma once

#include <xmlrpc-c/base.hpp>

#include "core/reports/report_inputs.h"
#include "core/rpc/rpc_digest.h"

class ChildReports;

// The report server's three methods. Each checks the number of arguments, then each argument's type from
// the first to the last, then the digest; the first failure, and any error while the answer is built,
// raises RpcFault of code 1. Safe to run on several request threads at once: every report run and every
// query has a database connection of its own. GetReport makes report 4 (the live table) itself and has
// childReports make the others in a child process.
xmlrpc_c::value GetReportList(const RpcCredentials& credentials, const xmlrpc_c::paramList& params);
xmlrpc_c::value GetReportParams(const RpcCredentials& credentials, const xmlrpc_c::paramList& params);
xmlrpc_c::value GetReport(const RpcCredentials& credentials, const xmlrpc_c::paramList& params,
                          const OnlineSnapshotSource& onlineSnapshot, ChildReports& childReports);
