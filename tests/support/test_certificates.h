#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Self-signed certificates made once for the run: one for this machine's names, one for another host.
class TestCertificates {
  public:
    TestCertificates() {
        error_ = make("localhost", "DNS:localhost,IP:127.0.0.1");
        // The second certificate is only attempted when the first succeeded, so error_ always
        // names the first failure.
        if (error_.isEmpty())
            error_ = make("elsewhere", "DNS:elsewhere.test");
    }
    const QString& error() const { return error_; }
    QString cert(const QString& name) const { return dir_.filePath(name + "-cert.pem"); }
    QString key(const QString& name) const { return dir_.filePath(name + "-key.pem"); }

  private:
    QString make(const QString& name, const QString& altNames) {
        QProcess openssl;
        // "-nodes" leaves the key unencrypted so a test can load it without a passphrase; the
        // certificate is valid for one day.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-addext",
                       "subjectAltName=" + altNames, "-days", "1", "-keyout", key(name), "-out", cert(name)});
        if (!openssl.waitForStarted(10000))
            return "openssl cannot be run (" + openssl.errorString() +
                   "): scripts/install-deps.sh installs it";
        // A run that outlasts 60 seconds or exits with a nonzero code returns openssl's own error
        // output.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return "openssl failed: " + QString::fromUtf8(openssl.readAllStandardError());
        return QString();
    }

    QTemporaryDir dir_;
    QString error_;
};
