#include "core/foundation/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// A rename is durable only once the folder that holds the names is on disk too.
int SyncFolder(const QString& folder) {
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(QString path, mode_t mode) : path_(std::move(path)), mode_(mode) {}

AtomicFileWriter::~AtomicFileWriter() {
    cancel();
}

bool AtomicFileWriter::fail(const QString& what, int error) {
    error_ = QStringLiteral("%1 %2: %3").arg(what, path_, SystemMessage(error));
    cancel();
    return false;
}

bool AtomicFileWriter::open() {
    cancel();
    error_.clear();
    written_ = 0;
    const QFileInfo info(path_);
    // The temporary name is the target's own folder, so the rename never crosses file systems, and it is
    // created anew: a link planted under that name is refused, not followed.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        tempPath_ = info.absolutePath() + QStringLiteral("/.%1.%2.tmp")
                                              .arg(info.fileName())
                                              .arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
        fd_ = ::open(Native(tempPath_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mode_);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        const int error = errno;
        tempPath_.clear();
        return fail(QStringLiteral("Cannot write"), error);
    }
    // The umask may have taken bits away, never given any; the mode asked for is exact.
    if (::fchmod(fd_, mode_) != 0)
        return fail(QStringLiteral("Cannot set the permissions of"), errno);
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 size) {
    if (fd_ < 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("Cannot write %1: the file is not open").arg(path_);
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("Cannot write"), errno);
        }
        data += n;
        size -= n;
        written_ += n;
    }
    return true;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) {
        if (error_.isEmpty())
            error_ = QStringLiteral("Cannot write %1: the file is not open").arg(path_);
        return false;
    }
    // A full disk often shows only here: delayed allocation reports the lost blocks at the flush.
    if (::fsync(fd_) != 0)
        return fail(QStringLiteral("Cannot write"), errno);
    // What takes the target's name must be the file written here, not something put under the temporary
    // name meanwhile (a link would make the target a link).
    struct stat written {};
    struct stat named {};
    if (::fstat(fd_, &written) != 0 || ::lstat(Native(tempPath_).constData(), &named) != 0 ||
        written.st_dev != named.st_dev || written.st_ino != named.st_ino) {
        // The name was ours: what stands there goes (a link, not what it points to).
        error_ =
            QStringLiteral("Cannot write %1: %2 was replaced while it was written").arg(path_, tempPath_);
        cancel();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(Native(tempPath_).constData());
        tempPath_.clear();
        return fail(QStringLiteral("Cannot write"), error);
    }
    if (::rename(Native(tempPath_).constData(), Native(path_).constData()) != 0) {
        const int error = errno;
        ::unlink(Native(tempPath_).constData());
        tempPath_.clear();
        return fail(QStringLiteral("Cannot replace"), error);
    }
    tempPath_.clear();
    if (const int error = SyncFolder(QFileInfo(path_).absolutePath()); error != 0) {
        error_ = QStringLiteral("Cannot write %1: %2").arg(path_, SystemMessage(error));
        return false;
    }
    return true;
}

void AtomicFileWriter::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(Native(tempPath_).constData());
        tempPath_.clear();
    }
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode, QString* error) {
    AtomicFileWriter writer(path, mode);
    const bool ok = writer.open() && writer.write(data) && writer.commit();
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

FileRead ReadRegularFile(const QString& path, qint64 maxBytes) {
    FileRead result;
    // Non-blocking, so a FIFO or a device under the name cannot hold the caller; checked before reading.
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            result.absent = true;
        else
            result.error = QStringLiteral("Cannot read %1: %2").arg(path, SystemMessage(errno));
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, SystemMessage(errno));
    } else if (!S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("Cannot read %1: not a regular file").arg(path);
    } else if (st.st_size > maxBytes) {
        result.error = QStringLiteral("Cannot read %1: larger than %2 bytes").arg(path).arg(maxBytes);
    } else {
        result.bytes.resize(qsizetype(st.st_size));
        qint64 done = 0;
        // A file growing while it is read is cut at the bound, not followed.
        while (result.error.isEmpty()) {
            if (done == result.bytes.size()) {
                if (done >= maxBytes + 1)
                    break;
                result.bytes.resize(qsizetype(qMin(maxBytes + 1, done + 65536)));
            }
            const ssize_t n = ::read(fd, result.bytes.data() + done, size_t(result.bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                result.error = QStringLiteral("Cannot read %1: %2").arg(path, SystemMessage(errno));
            if (n <= 0)
                break;
            done += n;
        }
        result.bytes.resize(qsizetype(done));
        if (result.error.isEmpty() && done > maxBytes)
            result.error = QStringLiteral("Cannot read %1: larger than %2 bytes").arg(path).arg(maxBytes);
    }
    ::close(fd);
    if (!result.error.isEmpty())
        result.bytes.clear();
    return result;
}
