#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A peer script from this folder, run by PEER_PYTHON on 127.0.0.1 for one test.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the script and waits until it prints "READY <port>". Returns what went wrong (including the
    // script's own error output), or an empty text once the peer listens.
    QString start(const QString& script, const QStringList& arguments);
    void stop();
    quint16 port() const { return port_; }

  private:
    QProcess process_;
    quint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (taken free, then released).
quint16 UnusedLocalPort();
