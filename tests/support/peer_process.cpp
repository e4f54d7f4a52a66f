/*
 * Runs a peer script under the configured Python interpreter and waits for it to print a "READY
 * <port>" line. `start` returns an error text on failure and an empty string on success. `stop`
 * kills any running peer and clears the port, and `start` calls it first, so one object can start
 * peers one after another. UnusedLocalPort binds port 0 on localhost, reads the port it was given
 * and releases it on return.
 */
#include "support/peer_process.h"

#include <QDeadlineTimer>
#include <QTcpServer>

QString PeerProcess::start(const QString& script, const QStringList& arguments) {
    // Ends a previous peer and resets the port before a new one starts.
    stop();
    process_.setProgram(QStringLiteral(PEER_PYTHON));
    process_.setArguments(QStringList{QStringLiteral(PEER_SCRIPTS_DIR "/") + script} + arguments);
    process_.start();
    if (!process_.waitForStarted(10000)) {
        return "cannot run " PEER_PYTHON " for " + script + ": " + process_.errorString() +
               " (scripts/install-deps.sh installs python3)";
    }
    QByteArray output;
    QDeadlineTimer deadline(15000);
    // Lines are read as they arrive, within 15 seconds in all.
    while (!deadline.hasExpired()) {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            output += line + '\n';
            // For example "READY 40123" gives port 40123, since the six characters of "READY " are
            // skipped.
            if (line.startsWith("READY ")) {
                port_ = quint16(line.mid(6).toUInt());
                return QString();
            }
        }
        // Only checked after buffered lines are drained, so a peer that printed READY and then
        // exited still counts as ready.
        if (process_.state() == QProcess::NotRunning)
            break;
        // At least 1 ms, so the wait never gets a zero or a negative (unbounded in Qt) timeout.
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString error = script + " did not become ready. Output: " + QString::fromUtf8(output) +
                          " Errors: " + QString::fromUtf8(process_.readAllStandardError());
    // Stops only after the error text has read the peer's error output.
    stop();
    return error;
}

void PeerProcess::stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    port_ = 0;
}

quint16 UnusedLocalPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
