/*
 * Exercises the atomic file writer and the bounded regular-file reader. Small helpers read, write,
 * stat and list the test folder. Leftovers finds any name containing ".tmp", so each writer test
 * can show that no temporary sibling outlives a write, whether it succeeds, fails, or is
 * abandoned. The writer cases cover a size cap forcing failure, a writer dropped without commit,
 * file modes against the umask, a symlink at the target, a temporary swapped for a symlink before
 * commit, and a missing folder. The reader case covers the size bound, absence, and files that are
 * not regular.
 */
#include "core/foundation/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/file_size_limit.h"

namespace {

QByteArray Contents(const QString& path) {
    QFile file(path);
    // A marker is returned instead of empty bytes, so a missing file never compares equal to
    // expected empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed ASSERT here only leaves this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    // lstat is used so that a link at the path reports its own mode. The mask 07777 keeps the
    // permission, setuid, setgid and sticky bits and drops the file type. A path that cannot be
    // stat'ed gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Leftovers(const QString& folder) {
    // QDir::Hidden is needed because a temporary may start with a dot; filter matches ".tmp"
    // anywhere in the name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".tmp");
}

TEST(AtomicFileWriter, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("VANDRELIX.conf");
    Put(path, "[SMS]\nENABLED=1\n");
    QString error;
    {
        // The cap lives only inside this block, so it limits writes to 8 bytes and the 4096-byte
        // write fails. Leaving the block lifts it before the next write.
        FileSizeLimit limit(8);
        EXPECT_FALSE(
            WriteFileAtomically(path, QByteArray(4096, 'x'), AtomicFileWriter::kDefaultMode, &error));
    }
    EXPECT_EQ(Contents(path), "[SMS]\nENABLED=1\n");
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains("too large")) << error.toStdString();
    // Besides keeping the old contents and naming the path and reason, the failed write must also
    // have removed its temporary.
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());

    // A later write to the same path succeeds, so the failure left nothing in its way.
    ASSERT_TRUE(WriteFileAtomically(path, "[SMS]\nENABLED=0\n", AtomicFileWriter::kDefaultMode, &error));
    EXPECT_EQ(Contents(path), "[SMS]\nENABLED=0\n");
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}

TEST(AtomicFileWriter, ACancelledOrAbandonedWriteLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("layout.xml");
    Put(path, "old");
    {
        AtomicFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        // The writer is destroyed without commit(). The old contents must stay and the temporary
        // must be gone.
        ASSERT_TRUE(writer.write("new"));
    }
    EXPECT_EQ(Contents(path), "old");
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}

TEST(AtomicFileWriter, TheModeAskedForHoldsWhateverTheUmask) {
    QTemporaryDir dir;
    // The umask is process-wide, so it is set to 022 and then 0 around the writes and restored
    // before any check. The default mode comes out as exactly 0640 under both, and the secret mode
    // as 0600. The writer therefore sets the mode itself instead of taking what the umask leaves.
    const mode_t old = ::umask(022);
    EXPECT_TRUE(WriteFileAtomically(dir.filePath("plain"), "a"));
    EXPECT_TRUE(WriteFileAtomically(dir.filePath("secret"), "b", AtomicFileWriter::kSecretMode));
    ::umask(0);
    EXPECT_TRUE(WriteFileAtomically(dir.filePath("open-umask"), "c"));
    ::umask(old);
    EXPECT_EQ(ModeOf(dir.filePath("plain")), 0640u);
    EXPECT_EQ(ModeOf(dir.filePath("secret")), 0600u);
    EXPECT_EQ(ModeOf(dir.filePath("open-umask")), 0640u);
}

TEST(AtomicFileWriter, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    Put(victim, "precious");
    const QString path = dir.filePath("upgrade.ini");
    // The target starts as a symlink to victim. The write must replace the link with a regular
    // file and leave victim's bytes alone.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "[UPGRADE]\n"));
    EXPECT_EQ(Contents(victim), "precious");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(Contents(path), "[UPGRADE]\n");
}

TEST(AtomicFileWriter, ATemporaryFileSwappedForALinkNeverTakesTheTargetsName) {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim");
    Put(victim, "precious");
    const QString path = dir.filePath("installer.run");
    Put(path, "old installer");
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write("new installer"));
    // Between write() and commit() exactly one temporary sibling exists. The test deletes it and
    // plants a symlink to victim under its name.
    const QStringList temporary = Leftovers(dir.path());
    ASSERT_EQ(temporary.size(), 1);
    const QByteArray tempPath = QFile::encodeName(dir.filePath(temporary.first()));
    ASSERT_EQ(::unlink(tempPath.constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), tempPath.constData()), 0);
    // commit refuses the swapped temporary and says "was replaced". The target keeps its old
    // contents and victim is untouched. The planted link is removed as well, since Leftovers must
    // come back empty.
    EXPECT_FALSE(writer.commit());
    EXPECT_TRUE(writer.errorString().contains("was replaced")) << writer.errorString().toStdString();
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(Contents(path), "old installer");
    EXPECT_EQ(Contents(victim), "precious");
    EXPECT_TRUE(Leftovers(dir.path()).isEmpty());
}

TEST(AtomicFileWriter, AFolderThatCannotTakeTheFileIsSaid) {
    QTemporaryDir dir;
    // The folder "missing" is never created, so no temporary can be made there. The error names
    // the full target path and carries the system's "No such file" text.
    QString error;
    EXPECT_FALSE(
        WriteFileAtomically(dir.filePath("missing/file"), "x", AtomicFileWriter::kDefaultMode, &error));
    EXPECT_TRUE(error.contains(dir.filePath("missing/file"))) << error.toStdString();
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
}

TEST(ReadRegularFile, ReadsOnlyWholeRegularFilesWithinTheBound) {
    QTemporaryDir dir;
    Put(dir.filePath("small"), "hello");
    Put(dir.filePath("big"), QByteArray(2000, 'b'));
    const QString fifo = dir.filePath("fifo");
    // The FIFO is one of the refused inputs: with no writer, a plain read of it would never
    // return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const FileRead small = ReadRegularFile(dir.filePath("small"), 1000);
    EXPECT_TRUE(small.ok());
    EXPECT_EQ(small.bytes, "hello");

    const FileRead absent = ReadRegularFile(dir.filePath("none"), 1000);
    // A missing file is reported through the absent flag with an empty error, which keeps it apart
    // from a refusal.
    EXPECT_TRUE(absent.absent);
    EXPECT_TRUE(absent.error.isEmpty());

    struct Refused {
        QString path;
        const char* reason;
    };
    // Four refusals: 2000 bytes against a 1000-byte bound, the FIFO, a folder, and a character
    // device. Each must give not-ok, not absent, its reason in the error, and no bytes.
    for (const Refused& c :
         {Refused{dir.filePath("big"), "larger than 1000 bytes"}, Refused{fifo, "not a regular file"},
          Refused{dir.path(), "not a regular file"}, Refused{"/dev/zero", "not a regular file"}}) {
        const FileRead r = ReadRegularFile(c.path, 1000);
        EXPECT_FALSE(r.ok()) << c.path.toStdString();
        EXPECT_FALSE(r.absent);
        EXPECT_TRUE(r.error.contains(c.reason)) << r.error.toStdString();
        EXPECT_TRUE(r.bytes.isEmpty());
    }
}

}  // namespace
