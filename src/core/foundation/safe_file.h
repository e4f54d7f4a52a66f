#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

// Files the station writes are never left half written: the bytes go to a new file beside the target
// (created without following links, with the mode asked for whatever the umask), every write and the
// flush to disk are checked, and only then does it take the target's name. A failure leaves the old
// file as it was and says why.
class AtomicFileWriter {
  public:
    // 0640: the station's files are for its own user and group; secrets ask for 0600.
    static constexpr mode_t kDefaultMode = 0640;
    static constexpr mode_t kSecretMode = 0600;

    explicit AtomicFileWriter(QString path, mode_t mode = kDefaultMode);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Flushes, renames over the target and flushes the folder; false (and the old file kept) on failure.
    bool commit();
    // Drops what was written; the target stays as it was.
    void cancel();

    QString errorString() const { return error_; }
    qint64 written() const { return written_; }

  private:
    bool fail(const QString& what, int error);

    QString path_;
    QString tempPath_;
    mode_t mode_;
    int fd_ = -1;
    qint64 written_ = 0;
    QString error_;
};

// The whole file at once; false with the reason in error (when given) and the old file untouched.
bool WriteFileAtomically(const QString& path, const QByteArray& data,
                         mode_t mode = AtomicFileWriter::kDefaultMode, QString* error = nullptr);

// A whole regular file of at most maxBytes, read without ever blocking on a FIFO or a device.
struct FileRead {
    QByteArray bytes;
    // The file does not exist (error is empty then).
    bool absent = false;
    QString error;
    bool ok() const { return !absent && error.isEmpty(); }
};
FileRead ReadRegularFile(const QString& path, qint64 maxBytes);
