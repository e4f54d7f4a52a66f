/*
 * Tests the settings layer over two stores. One is the user's INI file, reached through
 * ReadIniValue and WriteIniValue. The other is the machine store, reached through ReadRegValue and
 * WriteRegValue, where section and key are joined as SECTION_KEY under one [VANDRELIX] section.
 * Values are converted by TSettingKind on both read and write, names are kept in upper case, and
 * every write rewrites the whole file while keeping hand-edited lines, file modes and values it
 * did not touch. Failures are provoked with a file-size cap, a blocked folder, stores made
 * unreadable in an unprivileged child process, and FIFOs or oversized files under the settings
 * names. Password scrambling, window placement and the declared SettingKey table are checked last.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <functional>

#include "core/foundation/ini_file.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

namespace {

class SettingsTest : public TempHomeTest {};

struct ReadCase {
    const char* name;
    TSettingKind kind;
    const char* stored;  // nullptr: key absent
    // The default is passed as text and converted by the same kind as the stored value. An empty
    // or non-numeric default gives the kind's zero.
    const char* defaultText;
    QVariant expected;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, IniAndMachineStoreConvertByKind) {
    const ReadCase& c = GetParam();
    // Both stores get the same text, so one expected value checks both readers. With no stored
    // text, nothing is written and both readers fall back to the default.
    if (c.stored) {
        writeFile(IniFilePath(), QByteArray("[SEC]\nKEY=") + c.stored + "\n");
        writeFile(machineConfigPath(), QByteArray("[VANDRELIX]\nSEC_KEY=") + c.stored + "\n");
    }
    const QVariant ini = ReadIniValue(c.kind, "SEC", "KEY", QString(), c.defaultText);
    const QVariant reg = ReadRegValue(c.kind, "SEC", "KEY", c.defaultText);
    EXPECT_EQ(ini, c.expected) << c.name;
    EXPECT_EQ(reg, c.expected) << c.name;
    // The type is checked on the INI result. For example, the float case "abc" must give the
    // double 0.0, not the int 0.
    EXPECT_EQ(ini.metaType(), c.expected.metaType()) << c.name;
}

// Some worked cases. The bool "5" reads true because any nonzero number counts. "yes" is not a
// number, so the default "1" decides. The tolerant float reading of "a1b.5c" skips the letters and
// gives 1.5.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsReadTest,
    ::testing::Values(ReadCase{"int stored", skInteger, "42", "7", QVariant(42)},
                      ReadCase{"int negative", skInteger, "-5", "7", QVariant(-5)},
                      ReadCase{"int absent gives default", skInteger, nullptr, "7", QVariant(7)},
                      ReadCase{"int not a number gives default", skInteger, "abc", "7", QVariant(7)},
                      ReadCase{"int default not a number gives 0", skInteger, nullptr, "x", QVariant(0)},
                      ReadCase{"int absent no default", skInteger, nullptr, "", QVariant(0)},
                      ReadCase{"bool stored 1", skBoolean, "1", "0", QVariant(true)},
                      ReadCase{"bool stored 0", skBoolean, "0", "1", QVariant(false)},
                      ReadCase{"bool stored 5 is true", skBoolean, "5", "0", QVariant(true)},
                      ReadCase{"bool not a number gives default", skBoolean, "yes", "1", QVariant(true)},
                      ReadCase{"bool absent default 0", skBoolean, nullptr, "0", QVariant(false)},
                      ReadCase{"bool absent default 3", skBoolean, nullptr, "3", QVariant(true)},
                      ReadCase{"float stored", skFloat, "2.5", "1", QVariant(2.5)},
                      ReadCase{"float tolerant", skFloat, "a1b.5c", "0", QVariant(1.5)},
                      ReadCase{"float nothing left", skFloat, "abc", "0", QVariant(0.0)},
                      ReadCase{"float absent", skFloat, nullptr, "3.25", QVariant(3.25)},
                      ReadCase{"string stored", skString, "hello world", "dflt",
                               QVariant(QString("hello world"))},
                      ReadCase{"string absent", skString, nullptr, "dflt", QVariant(QString("dflt"))},
                      ReadCase{"string absent no default", skString, nullptr, "", QVariant(QString())}),
    [](const auto& info) {
        // gtest names allow no blanks, so "int stored" becomes "int_stored".
        QString n = info.param.name;
        return n.replace(' ', '_').toStdString();
    });

TEST_F(SettingsTest, FirstStartReadsDefaultsAndFirstWriteCreatesFiles) {
    // The expected INI path is spelled out here; the reads just below must create neither this
    // file nor the machine store.
    const QString ini = settingsBase() + "/Halvern Vandrelix/vandrelix.ini";
    EXPECT_EQ(ReadIniValue(skInteger, "COMPSPOS", "INFOPANELHEIGHT", "", "100").toInt(), 100);
    EXPECT_EQ(ReadRegValue(skInteger, "TRANSCEIVER", "BAUDRATE", "115200").toInt(), 115200);
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_FALSE(QFile::exists(machineConfigPath()));

    // The first write of each kind creates its file, and later reads see the new values instead of
    // the defaults.
    WriteIniValue(skInteger, "COMPSPOS", "INFOPANELHEIGHT", "", 150);
    WriteRegValue(skInteger, "TRANSCEIVER", "PORT", 3);
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_EQ(ReadIniValue(skInteger, "COMPSPOS", "INFOPANELHEIGHT", "", "100").toInt(), 150);
    EXPECT_EQ(ReadRegValue(skInteger, "TRANSCEIVER", "PORT", "1").toInt(), 3);
}

TEST_F(SettingsTest, SectionsAndKeysAreStoredInUpperCase) {
    WriteIniValue(skString, "export", "dir", "", "/tmp/x");
    WriteRegValue(skBoolean, "sms", "sendSms", true);
    // Section, key and the joined machine-store name all come out in upper case. Boolean true is
    // stored as "1".
    EXPECT_EQ(readFile(IniFilePath()), "[EXPORT]\nDIR=/tmp/x\n");
    EXPECT_EQ(readFile(machineConfigPath()), "[VANDRELIX]\nSMS_SENDSMS=1\n");
    // Look-ups ignore case, as INI readers do.
    EXPECT_EQ(ReadIniValue(skString, "Export", "Dir").toString(), "/tmp/x");
    EXPECT_TRUE(ReadRegValue(skBoolean, "SMS", "sendsms", "0").toBool());
}

TEST_F(SettingsTest, WritesConvertValuesByKind) {
    struct WriteCase {
        TSettingKind kind;
        QVariant value;
        const char* stored;
    };
    // Text given for an int is parsed, and text that is not a number is stored as 0. 2.6 is
    // rounded to 3, not cut to 2. Text given for a float is read as tolerantly as on reads, so
    // "x2.5" gives 2.5.
    const WriteCase cases[] = {
        {skInteger, QVariant(12), "12"},
        {skInteger, QVariant("34"), "34"},
        {skInteger, QVariant("nope"), "0"},
        {skInteger, QVariant(2.6), "3"},
        {skBoolean, QVariant(true), "1"},
        {skBoolean, QVariant(0), "0"},
        {skFloat, QVariant(0.1), "0.1"},
        {skFloat, QVariant("x2.5"), "2.5"},
        {skString, QVariant(QString("a b")), "a b"},
    };
    for (const auto& c : cases) {
        WriteIniValue(c.kind, "S", "K", "", c.value);
        // The value is read back through IniFile directly, so the stored text itself is compared,
        // not a reconverted value. "<absent>" marks a missing key.
        EXPECT_EQ(IniFile::load(IniFilePath()).value("S", "K").value_or("<absent>"), c.stored) << c.stored;
    }
}

TEST_F(SettingsTest, EveryTextSurvivesTheFile) {
    // Blanks at both ends, CRLF, quotes, a backslash, empty text, non-ASCII characters and an
    // embedded NUL must all come back unchanged from both stores. Whatever escaping the writer
    // applies must therefore be undone exactly on read.
    const QString texts[] = {
        "  leading and trailing  ",        "two\r\nlines", "\"quoted\"", "back\\slash", "", "ação ºC",
        QString("nul") + QChar(0) + "byte"};
    for (const QString& text : texts) {
        WriteIniValue(skString, "S", "K", "", text);
        WriteRegValue(skString, "S", "K", text);
        EXPECT_EQ(ReadIniValue(skString, "S", "K").toString(), text);
        EXPECT_EQ(ReadRegValue(skString, "S", "K").toString(), text);
    }
}

TEST_F(SettingsTest, ExplicitIniFileNameIsUsed) {
    const QString other = homePath("other.ini");
    WriteIniValue(skInteger, "A", "B", other, 5);
    EXPECT_EQ(ReadIniValue(skInteger, "A", "B", other).toInt(), 5);
    // A name of blanks only counts as no name, which means the user's INI. A/B is absent there, so
    // the default 9 comes back.
    EXPECT_EQ(ReadIniValue(skInteger, "A", "B", "  ", "9").toInt(), 9);  // blank name: the user's file
}

TEST_F(SettingsTest, WritesKeepOtherValuesAndHandEditedLines) {
    writeFile(machineConfigPath(), "; written by hand\n[VANDRELIX]\nDEBUG_APP=1\n");
    WriteRegValue(skString, "VANDRELIX", "VERSION", "1.2.3.4");
    // The comment line and the existing key stay in place, and the new key is appended at the end
    // of its section.
    EXPECT_EQ(readFile(machineConfigPath()),
              "; written by hand\n[VANDRELIX]\nDEBUG_APP=1\nVANDRELIX_VERSION=1.2.3.4\n");
}

TEST_F(SettingsTest, MachineStoreIsNeverWorldReadable) {
    // After storing a scrambled password, the file must have no read or write bit for others,
    // while the owner can still read it.
    WriteRegValue(skString, "SMS", "USERPASSWORD", ScramblePassword("secret"));
    QFileDevice::Permissions mode = QFile::permissions(machineConfigPath());
    EXPECT_FALSE(mode & (QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(mode & QFileDevice::ReadOwner);

    // A file made by hand with world access loses it at the next write and when secured.
    writeFile(machineConfigPath(), "[VANDRELIX]\n");
    QFile::setPermissions(machineConfigPath(),
                          QFile::permissions(machineConfigPath()) | QFileDevice::ReadOther);
    // Both SecureMachineStore and an ordinary write strip world read from a file that already
    // exists.
    SecureMachineStore();
    EXPECT_FALSE(QFile::permissions(machineConfigPath()) & QFileDevice::ReadOther);
    QFile::setPermissions(machineConfigPath(),
                          QFile::permissions(machineConfigPath()) | QFileDevice::ReadOther);
    WriteRegValue(skInteger, "DEBUG", "APP", 1);
    EXPECT_FALSE(QFile::permissions(machineConfigPath()) & QFileDevice::ReadOther);
}

TEST_F(SettingsTest, WriteFailuresRaiseAndLeaveTheFile) {
    WriteIniValue(skInteger, "A", "B", "", 1);
    QFile::setPermissions(IniFilePath(), QFileDevice::ReadOwner);
    // With the INI made read-only, the write raises SettingsWriteError and the stored 1 survives.
    EXPECT_THROW(WriteIniValue(skInteger, "A", "B", "", 2), SettingsWriteError);
    EXPECT_EQ(ReadIniValue(skInteger, "A", "B").toInt(), 1);
}

TEST_F(SettingsTest, WriteIntoAFolderThatCannotBeMadeRaises) {
    // A plain file where the folder should be: fails for root as well.
    writeFile(homePath("blocker"), "x");
    // The machine store is pointed at a path whose parent is a plain file, so no folder can be
    // made there.
    qputenv("VANDRELIX_MACHINE_CONFIG", homePath("blocker/VANDRELIX.conf").toUtf8());
    EXPECT_THROW(WriteRegValue(skInteger, "DEBUG", "APP", 1), SettingsWriteError);
    // Nothing was stored, so the read falls back to the default 0.
    EXPECT_EQ(ReadRegValue(skInteger, "DEBUG", "APP", "0").toInt(), 0);
}

TEST_F(SettingsTest, AFullDiskKeepsEveryStoreWholeAndRaises) {
    const QByteArray machine = "[VANDRELIX]\nSMS_SENDSMS=1\nSMS_USERID=station\nEMAIL_SENDEMAIL=1\n";
    const QByteArray user = "[EXPORT]\nDIR=/srv/export\n";
    writeFile(machineConfigPath(), machine);
    writeFile(IniFilePath(), user);
    // SaveFormPlacement writes to the user INI, as the placement test below shows. That gives two
    // writes that touch the user file and one that touches the machine store.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"machine store", [] { WriteRegValue(skString, "VANDRELIX", "VERSION", "9.9.9.9"); }},
        {"user INI", [] { WriteIniValue(skString, "EXPORT", "ZONE", "", "001"); }},
        {"window placement", [] { SaveFormPlacement("MAIN", FormPlacement{}); }},
    };
    for (const auto& [what, write] : writes) {
        // The cap is the smaller file's size. Each rewrite keeps its file's content and adds to
        // it, so every rewrite is larger than its own file and so above the cap.
        QString error;
        {
            // Any rewrite is longer than the smaller file: none of them fits.
            const FileSizeLimit full(std::min(machine.size(), user.size()));
            try {
                write();
            } catch (const SettingsWriteError& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        // The exception text must carry the system's "File too large" message. Both files must
        // still hold their original bytes after every attempt.
        EXPECT_TRUE(error.contains("File too large")) << what << ": " << error.toStdString();
        EXPECT_EQ(readFile(machineConfigPath()), machine) << what;
        EXPECT_EQ(readFile(IniFilePath()), user) << what;
    }
    // No temporary may be left in either the home folder or the settings folder.
    for (const QString& folder : {homePath(), GetSettingsDir()})
        EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList())
            << folder.toStdString();
    EXPECT_TRUE(ReadRegValue(skBoolean, "SMS", "SENDSMS", "0").toBool());
}

TEST_F(SettingsTest, ModesAreTheStoresOwnWhateverTheUmask) {
    // The umask is set to 0 so that every mode seen below comes from the settings code, not from
    // the umask.
    const mode_t umaskBefore = ::umask(0);
    struct ModeCase {
        const char* name;
        std::optional<mode_t> before;  // the store's mode before the write; nothing: no store yet
        mode_t after;
    };
    // A new store gets 0600. An existing store keeps its owner and group bits but loses every bit
    // for others: 0666 becomes 0660, 0644 becomes 0640, and 0604 becomes 0600.
    const ModeCase cases[] = {
        {"a new store holds secrets", std::nullopt, 0600},
        {"the package's store keeps its group", 0660, 0660},
        {"a hand-made store loses the world", 0666, 0660},
        {"read for the group stays read", 0644, 0640},
        {"world read alone goes too", 0604, 0600},
    };
    for (const ModeCase& c : cases) {
        QFile::remove(machineConfigPath());
        if (c.before) {
            writeFile(machineConfigPath(), "[VANDRELIX]\n");
            ::chmod(QFile::encodeName(machineConfigPath()).constData(), *c.before);
        }
        WriteRegValue(skInteger, "DEBUG", "APP", 1);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(machineConfigPath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.after) << c.name;
    }
    // The user's INI: 0640 when new, and a mode the user made stricter is kept.
    for (const mode_t expected : {mode_t(0640), mode_t(0600)}) {
        WriteIniValue(skInteger, "A", "B", "", 1);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(IniFilePath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, expected);
        ::chmod(QFile::encodeName(IniFilePath()).constData(), 0600);
    }
    ::umask(umaskBefore);
}

// Root reads every file: the cases of a store closed to the user run in a child that gave root up.
void BecomeUnprivilegedUser() {
    // Only root needs to switch; other users already cannot read a file that lacks read
    // permission.
    if (::geteuid() != 0)
        return;
    // The same number is used for both group and user.
    constexpr gid_t kNobody = 65534;
    // Supplementary groups are dropped first and the gid is set before the uid, because after
    // setuid the process can no longer change its groups. _Exit(2) marks a failed switch with a
    // code other than the test's own 1.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        std::_Exit(2);
}

TEST_F(SettingsTest, StoresThatCannotBeReadAreNeverRewritten) {
    // Writable, not readable, in a folder anyone may write: a write that read nothing would replace
    // every value it did not see.
    const QByteArray content = "[VANDRELIX]\nSMS_USERID=station\nTRANSCEIVER_PORT=3\n";
    writeFile(machineConfigPath(), content);
    writeFile(IniFilePath(), "[EXPORT]\nDIR=/srv/export\n");
    // The files are made write-only for everyone, and the folders are given every permission flag.
    // A write would therefore not be stopped by its folder, only by the unreadable file.
    const auto writeOnly = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    for (const QString& path : {machineConfigPath(), IniFilePath()})
        QFile::setPermissions(path, writeOnly);
    for (const QString& folder : {homePath(), settingsBase(), GetSettingsDir()})
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    // EXPECT_EXIT runs the block in a child process, so giving up root there does not affect the
    // parent, which restores the modes afterwards. The child exits with 0 only if all three writes
    // raised and the machine store reports unreadable.
    EXPECT_EXIT(
        {
            BecomeUnprivilegedUser();
            int refused = 0;
            for (const auto& write : std::initializer_list<std::function<void()>>{
                     [] { WriteRegValue(skInteger, "TRANSCEIVER", "PORT", 4); },
                     [] { WriteIniValue(skString, "EXPORT", "ZONE", "", "001"); },
                     [] { SaveFormPlacement("MAIN", FormPlacement{}); }}) {
                try {
                    write();
                } catch (const SettingsWriteError&) {
                    // Each write must raise on its own; a single refusal is not enough.
                    ++refused;
                }
            }
            std::_Exit(refused == 3 && !MachineStoreReadable() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Back in the parent, owner read is restored so the contents can be compared. Both files must
    // be byte-identical to what was written before.
    for (const QString& path : {machineConfigPath(), IniFilePath()})
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readFile(machineConfigPath()), content);
    EXPECT_EQ(readFile(IniFilePath()), "[EXPORT]\nDIR=/srv/export\n");
    EXPECT_TRUE(MachineStoreReadable());
}

// A FIFO, or a file far beyond any settings file, under a settings file's name: reads give the defaults at
// once (a FIFO read the plain way holds every read for ever), the machine store counts as unreadable, and
// no write replaces what is there.
TEST_F(SettingsTest, ForeignFilesUnderTheSettingsNamesReadAsEmptyAndAreNeverReplaced) {
    const QByteArray machineStore = "[VANDRELIX]\nTRANSCEIVER_PORT=3\n";
    const QByteArray userSettings = "[EXPORT]\nDIR=/srv/export\n";
    const struct {
        const char* name;
        bool fifo;
    } kinds[] = {{"fifo", true}, {"oversized", false}};
    for (const auto& kind : kinds) {
        // Failures are tagged with the kind, since both kinds run the same checks.
        SCOPED_TRACE(kind.name);
        for (const auto& [path, content] :
             {std::pair{machineConfigPath(), machineStore}, std::pair{IniFilePath(), userSettings}}) {
            if (kind.fifo) {
                // makeFifo puts a FIFO under the settings name in place of any file.
                ASSERT_NO_FATAL_FAILURE(makeFifo(path));
            } else {
                // The values are there at the start, so only the bound keeps them from being read.
                QFile::remove(path);
                ASSERT_NO_FATAL_FAILURE(writeFile(path, content));
                // The file is grown to one byte past kSettingsFileMaxBytes.
                ASSERT_NO_FATAL_FAILURE(makeSparseFile(path, kSettingsFileMaxBytes + 1));
            }
        }

        EXPECT_EQ(ReadRegValue(skInteger, "TRANSCEIVER", "PORT", "1").toInt(), 1);
        EXPECT_EQ(ReadIniValue(skString, "EXPORT", "DIR", "", "none").toString(), "none");
        // Reads give the defaults, the machine store counts as unreadable, and both writes raise.
        EXPECT_FALSE(MachineStoreReadable());
        EXPECT_THROW(WriteRegValue(skInteger, "TRANSCEIVER", "PORT", 4), SettingsWriteError);
        EXPECT_THROW(WriteIniValue(skString, "EXPORT", "DIR", "", "/tmp"), SettingsWriteError);
        for (const QString& path : {machineConfigPath(), IniFilePath()}) {
            const QFileInfo info(path);
            // The FIFO is still a FIFO and the oversized file keeps its size, so no write replaced
            // either one.
            EXPECT_EQ(info.isFile(), !kind.fifo) << path.toStdString();
            if (!kind.fifo)
                EXPECT_EQ(info.size(), kSettingsFileMaxBytes + 1) << path.toStdString();
        }
    }
}

TEST(PasswordScrambling, RoundTripsAndSurvivesZeroBytes) {
    // The texts cover empty, one character, non-ASCII UTF-8 and a 40-byte run.
    const QString texts[] = {"", "a", "secret", "pässwörd with blanks", QString(40, 'x')};
    for (const QString& text : texts) {
        const QByteArray scrambled = ScrambleBytes(text.toUtf8());
        // Scrambling keeps the byte length and undoes exactly. Any non-empty text must change.
        EXPECT_EQ(scrambled.size(), text.toUtf8().size());
        EXPECT_EQ(UnscrambleBytes(scrambled), text.toUtf8());
        EXPECT_EQ(UnscramblePassword(ScramblePassword(text)), text);
        if (!text.isEmpty()) {
            EXPECT_NE(scrambled, text.toUtf8());
        }
    }
    EXPECT_EQ(ScramblePassword(""), "");

    // The byte that scrambles to 0 at the first position is the high byte of the seed.
    const QByteArray zeroFirst(1, char(kScrambleSeed >> 8));
    // A one-byte input of this value scrambles to a single NUL.
    ASSERT_EQ(ScrambleBytes(zeroFirst), QByteArray(1, '\0'));
    const QString text = QString::fromLatin1(zeroFirst) + "rest";
    const QString stored = ScramblePassword(text);
    // The text ScramblePassword produces has no NUL, even though the scrambled bytes do, and it
    // still unscrambles to the original.
    EXPECT_FALSE(stored.contains(QChar(0)));
    EXPECT_EQ(UnscramblePassword(stored), text);
}

TEST_F(SettingsTest, ScrambledPasswordWithZeroByteSurvivesTheMachineStore) {
    // The same leading byte is sent through the machine store file and read back.
    const QString text = QString::fromLatin1(QByteArray(1, char(kScrambleSeed >> 8))) + "pw";
    WriteRegValue(skString, "RPCSERVER", "PASSWORD", ScramblePassword(text));
    EXPECT_EQ(UnscramblePassword(ReadRegValue(skString, "RPCSERVER", "PASSWORD").toString()), text);
}

TEST_F(SettingsTest, FormPlacementRestoresOnSameWidthOrSameHeight) {
    // Nothing has been saved yet, so no placement is returned.
    EXPECT_FALSE(LoadFormPlacement("MAIN", 1280, 1024).has_value());
    SaveFormPlacement("MAIN", FormPlacement{1280, 1024, 1, 640, 480, 10, 20});
    // Saving writes a [FORM_<name>] section. The file lines show the order of FormPlacement's
    // initializer: screen width, screen height, window state, width, height, left, top.
    EXPECT_EQ(readFile(IniFilePath()),
              "[FORM_MAIN]\nSCRWIDTH=1280\nSCRHEIGHT=1024\nWINDOWSTATE=1\nWIDTH=640\nHEIGHT=480\nLEFT="
              "10\nTOP=20\n");
    struct ScreenCase {
        int width, height;
        bool restored;
    };
    // A placement is restored if either screen dimension matches the saved one. 1280x800 matches
    // the width and 1600x1024 matches the height; 1024x768 matches neither.
    const ScreenCase cases[] = {
        {1280, 1024, true}, {1280, 800, true}, {1600, 1024, true}, {1024, 768, false}};
    for (const auto& c : cases) {
        const auto p = LoadFormPlacement("MAIN", c.width, c.height);
        EXPECT_EQ(p.has_value(), c.restored) << c.width << "x" << c.height;
        if (p) {
            EXPECT_EQ(p->width, 640);
            EXPECT_EQ(p->top, 20);
        }
    }
}

TEST_F(SettingsTest, FormPlacementAbsentKeysGiveZero) {
    // Only SCRWIDTH matches the 800 asked for, which is enough. Keys that are absent come back as
    // 0.
    writeFile(IniFilePath(), "[FORM_EDITSENSOR]\nSCRWIDTH=800\nWINDOWSTATE=3\n");
    const auto p = LoadFormPlacement("EDITSENSOR", 800, 600);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->windowState, 3);
    EXPECT_EQ(p->width, 0);
    EXPECT_EQ(p->left, 0);
}

}  // namespace

namespace {

TEST_F(SettingsTest, EverySettingIsDeclaredOnce) {
    QSet<QString> seen;
    // The id is built from the store number, section and key, so the same section and key in two
    // different stores counts as two settings.
    for (const SettingKey* s : kAllSettings) {
        const QString id = QString("%1/%2/%3").arg(int(s->store)).arg(s->section, s->key);
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
    }
    // Only the three passwords are kept scrambled.
    QStringList scrambled;
    for (const SettingKey* s : kAllSettings) {
        if (s->scrambled)
            scrambled << QString(s->section) + "_" + s->key;
    }
    // The expected list is in the order those settings appear in kAllSettings.
    EXPECT_EQ(scrambled, (QStringList{"SMS_USERPASSWORD", "EMAIL_PASSWD", "RPCSERVER_PASSWORD"}));
}

TEST_F(SettingsTest, SettingsGoToTheirStoreScrambledWhereKeptSo) {
    struct Case {
        const SettingKey& setting;
        QVariant value;
        const char* file;      // "ini" or "machine"
        const char* storedAs;  // the line in the file; nullptr: anything but the clear value
    };
    // INI settings are stored as bare KEY= lines, and machine settings as SECTION_KEY= lines. For
    // scrambled passwords, the test only checks that the clear value is absent from the file.
    const Case cases[] = {
        {kVisualTheme, 3, "ini", "THEME=3"},
        {kExportZone, "007", "ini", "ZONE=007"},
        {kTransceiverPort, 4, "machine", "TRANSCEIVER_PORT=4"},
        {kEmailSend, true, "machine", "EMAIL_SENDEMAIL=1"},
        {kSmsPassword, "s3cret", "machine", nullptr},
        {kEmailPassword, "mail pässword", "machine", nullptr},
    };
    for (const auto& c : cases) {
        WriteSetting(c.setting, c.value);
        // ReadSetting returns exactly the value written, so scrambled settings are unscrambled on
        // read.
        EXPECT_EQ(ReadSetting(c.setting), c.value) << c.setting.key;
        const QByteArray content = readFile(QString(c.file) == "ini" ? IniFilePath() : machineConfigPath());
        if (c.storedAs)
            EXPECT_TRUE(content.contains(c.storedAs)) << content.toStdString();
        else
            EXPECT_FALSE(content.contains(c.value.toString().toUtf8())) << content.toStdString();
    }
    // Absent settings read their declared default, or the one the reader computes.
    EXPECT_EQ(ReadSetting(kTransceiverBaudRate).toInt(), 115200);
    EXPECT_EQ(ReadSetting(kHistorySensorId).toInt(), -1);
    // Here the caller supplies the default, 45000, as the second argument.
    EXPECT_EQ(ReadSetting(kHistoryStart, "45000").toInt(), 45000);
    // With no stored salt, the read still yields 30 characters.
    EXPECT_EQ(ReadSetting(kRpcSalt).toString().size(), 30);
}

}  // namespace
