/*
 * Exercises the debug trace file and how AddMessage routes each kind. Entries get a prefix and
 * CRLF endings and are appended to debug.txt in a temporary home; the log follows the file across
 * deletion and rotation, creates it with mode 0640, and reports write failures to the main window
 * once. Screen kinds go to a registered window, or to standard error in the service role, and
 * never into the trace file. ShowMessageBox falls back to a given answer when no window is
 * registered.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cstdio>

#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/debug_log.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/window_interface.h"
#include "support/file_size_limit.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace {

// One layout case: a name for the test label, the raw text, and the exact bytes
// FormatDebugLogEntry must return for prefix "P".
struct LayoutCase {
    const char* name;
    const char* text;
    const char* expected;
};

// Lets gtest print only the case name instead of dumping the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class DebugLogLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every line break form becomes CRLF and one trailing break is dropped. Leading blanks of the
// first line widen the indent of the rest, and only the last line gets two blanks before its CRLF;
// an empty text gets none.
TEST_P(DebugLogLayout, PrefixIndentAndLineEnds) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(FormatDebugLogEntry("P", c.text), QByteArray(c.expected)) << c.name;
}

// The prefix "P - " is four characters wide, so continuation lines are indented by four blanks.
INSTANTIATE_TEST_SUITE_P(
    Entries, DebugLogLayout,
    ::testing::Values(LayoutCase{"one_line", "DB opened!", "P - DB opened!  \r\n"},
                      LayoutCase{"two_lines_lf", "A\nB", "P - A\r\n    B  \r\n"},
                      LayoutCase{"two_lines_crlf", "A\r\nB", "P - A\r\n    B  \r\n"},
                      LayoutCase{"two_lines_cr", "A\rB", "P - A\r\n    B  \r\n"},
                      LayoutCase{"empty", "", "P - \r\n"},
                      LayoutCase{"trailing_break_is_one_line", "A\n", "P - A  \r\n"},
                      LayoutCase{"leading_blanks_widen_indent", "  A\nB", "P -   A\r\n      B  \r\n"},
                      LayoutCase{"blank_line_inside", "A\n\nB", "P - A\r\n    \r\n    B  \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture's temporary home keeps each test's debug.txt apart from any other.
class DebugLogFileTest : public TempHomeTest {
  protected:
    QString debugFile() const { return homePath("debug.txt"); }
};

TEST_F(DebugLogFileTest, EntriesCarryTheDateTimePrefixAndAppend) {
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(10, 15, 7)));
    ScopedClock scoped(clock);
    DebugEnabled = true;
    AddMessage(mkDebug, "first");
    clock.set(QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0)));
    AddMessage(mkDebug, "second\nline");
    // At midnight the prefix shows only the date, so the date plus " - " is 13 characters and the
    // second line is indented by 13 blanks.
    EXPECT_EQ(readFile(debugFile()),
              "2026-03-04 10:15:07 - first  \r\n"
              "2026-03-05 - second\r\n"
              "             line  \r\n");
}

TEST_F(DebugLogFileTest, SwitchedOffLeavesNoTrace) {
    // DebugEnabled is not set in this test, so no file may appear.
    AddMessage(mkDebug, "nothing");
    EXPECT_FALSE(QFile::exists(debugFile()));
}

TEST_F(DebugLogFileTest, DeletedFileIsCreatedAgain) {
    DebugEnabled = true;
    AddMessage(mkDebug, "one");
    // A single newline in the recreated file proves the deleted entry is not written again and the
    // new file starts empty.
    ASSERT_TRUE(QFile::remove(debugFile()));
    AddMessage(mkDebug, "two");
    EXPECT_TRUE(readFile(debugFile()).endsWith(" - two  \r\n"));
    EXPECT_EQ(readFile(debugFile()).count('\n'), 1);
}

// A rotation moves the file away (or puts another in its place) while the log holds it open: later entries
// go to the file at the log's path, never into the moved one.
TEST_F(DebugLogFileTest, RotatedOrReplacedFileIsFollowed) {
    DebugEnabled = true;
    AddMessage(mkDebug, "one");
    const QString rotated = homePath("debug.txt.1");
    // The log may still hold the moved file open, yet "two" must land at debug.txt, leaving
    // debug.txt.1 with its one entry.
    ASSERT_TRUE(QFile::rename(debugFile(), rotated));
    AddMessage(mkDebug, "two");
    EXPECT_TRUE(readFile(rotated).endsWith(" - one  \r\n"));
    EXPECT_EQ(readFile(rotated).count('\n'), 1);
    EXPECT_TRUE(readFile(debugFile()).endsWith(" - two  \r\n"));
    EXPECT_EQ(readFile(debugFile()).count('\n'), 1);

    ASSERT_TRUE(QFile::remove(debugFile()));
    // A file put in place under the same name is appended to, not truncated, so its own content
    // stays first.
    writeFile(debugFile(), "replaced\r\n");
    AddMessage(mkDebug, "three");
    EXPECT_TRUE(readFile(debugFile()).startsWith("replaced\r\n"));
    EXPECT_TRUE(readFile(debugFile()).endsWith(" - three  \r\n"));
}

// The trace holds phone numbers, gateway replies and sensor data: no access for other users, also under
// the usual umask of 022.
TEST_F(DebugLogFileTest, FileIsCreatedReadableByOwnerAndGroupOnly) {
    // 0640 passes through umask 022 unchanged, so the expected mode must come from the log itself
    // and not from a wider default. The umask is restored before any assertion so a failure cannot
    // leak it into later tests.
    const mode_t previous = umask(022);
    DebugEnabled = true;
    AddMessage(mkDebug, "first");
    AddMessage(mkDebug, "second");
    struct stat status {};
    const int statResult = stat(QFile::encodeName(debugFile()).constData(), &status);
    umask(previous);
    ASSERT_EQ(statResult, 0);
    // Only permission bits are compared; the file-type bits of st_mode are masked off.
    EXPECT_EQ(status.st_mode & 07777, 0640u) << std::oct << (status.st_mode & 07777);
    EXPECT_TRUE(readFile(debugFile()).endsWith(" - second  \r\n"));
}

TEST_F(DebugLogFileTest, WriteErrorIsReportedOnceThenTracesAreSkipped) {
    DebugEnabled = true;
    RecordingWindow window;
    // A folder where the file should be cannot be opened for appending, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(debugFile()));
    // WriteDebugLog throws to its caller, while AddMessage below must swallow the same failure.
    EXPECT_THROW(WriteDebugLog("x"), DebugLogError);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(AddMessage(mkDebug, "x"));
    EXPECT_NO_THROW(AddMessage(mkDebug, "y"));
    // Two failing entries yield one window message: the error is reported once, then traces are
    // skipped quietly.
    EXPECT_EQ(window.messages.size(), 1u);
    // Once the log works again, a later failure is news again.
    ASSERT_TRUE(QDir(debugFile()).removeRecursively());
    // A successful write clears the reported state, so the next failure at the recreated folder
    // gives a second message.
    AddMessage(mkDebug, "z");
    EXPECT_TRUE(readFile(debugFile()).contains("z"));
    ASSERT_TRUE(QFile::remove(debugFile()));
    ASSERT_TRUE(QDir().mkpath(debugFile()));
    AddMessage(mkDebug, "w");
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(window.messages.size(), 2u);
    for (const auto& m : window.messages) {
        // Both messages carry kind 4 and the same opening text, and the text also reaches standard
        // error.
        EXPECT_EQ(m.kind, 4);
        EXPECT_TRUE(m.text.startsWith(
            "The debug log cannot be written; traces are skipped: Cannot open the debug log"));
    }
    EXPECT_NE(err.find("traces are skipped"), std::string::npos);
}

TEST_F(DebugLogFileTest, AFullDiskIsSaidOnceAndTracesGoOnWhenThereIsRoom) {
    DebugEnabled = true;
    RecordingWindow window;
    AddMessage(mkDebug, "before");
    const QByteArray kept = readFile(debugFile());
    ::testing::internal::CaptureStderr();
    {
        // The size limit equals the current file length, so every further append fails with "File
        // too large"; leaving the scope lifts it.
        const FileSizeLimit full(kept.size());
        EXPECT_NO_THROW(AddMessage(mkDebug, "lost one"));
        EXPECT_NO_THROW(AddMessage(mkDebug, "lost two"));
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].text.contains("Cannot write the debug log") &&
                window.messages[0].text.contains("File too large"))
        << window.messages[0].text.toStdString();
    AddMessage(mkDebug, "after");
    // The earlier content survives the failed writes, and "after" is appended once there is room.
    EXPECT_TRUE(readFile(debugFile()).startsWith(kept));
    EXPECT_TRUE(readFile(debugFile()).endsWith(" - after  \r\n"));
}

TEST_F(DebugLogFileTest, KindsRouteToWindowOrDebugLogNeverBoth) {
    ManualClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    ScopedClock scoped(clock);
    DebugEnabled = true;
    RecordingWindow window;
    // Kinds 0 to 4 each reach the window stamped with the clock's time, and none of them is
    // written to the trace file.
    for (int kind : {0, 1, 2, 3, 4})
        AddMessage(kind, QString("kind %1").arg(kind));
    AddMessage(mkDebug, "debug only");
    ASSERT_EQ(window.messages.size(), 5u);
    EXPECT_EQ(window.messages[3].kind, 3);
    EXPECT_EQ(window.messages[3].text, "kind 3");
    EXPECT_EQ(window.messages[3].time, clock.currentDateTime());
    const QByteArray log = readFile(debugFile());
    EXPECT_TRUE(log.contains("debug only"));
    EXPECT_FALSE(log.contains("kind"));
}

TEST_F(DebugLogFileTest, WithoutWindowOnScreenKindsAreDropped) {
    DebugEnabled = true;
    // No window is registered here, so the warning goes nowhere, not even to the trace file.
    AddMessage(mkWarning, "nowhere");
    EXPECT_FALSE(QFile::exists(debugFile()));
}

TEST_F(DebugLogFileTest, ServiceRoleWritesScreenKindsToStandardError) {
    ManualClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    ScopedClock scoped(clock);
    ServiceRole = true;
    ::testing::internal::CaptureStderr();
    // Standard error gets the clock time, the kind's name and the text. The CRLF inside a text
    // becomes one space so each message stays on one line, and mkDebug is not written there.
    AddMessage(mkInformation, "Transceiver connected!");
    AddMessage(mkWarning, "Impossible to send SMS: error encountered during POST.\r\ntimeout");
    AddMessage(mkDebug, "not for the journal");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err,
        "2026-01-02 03:04:05 Information: Transceiver connected!\n"
        "2026-01-02 03:04:05 Warning: Impossible to send SMS: error encountered during POST. timeout\n");
}

TEST_F(DebugLogFileTest, MessageBoxesNeedAWindowElseGiveTheFallback) {
    // With no window registered the call returns its last argument, the fallback, here 0.
    EXPECT_EQ(ShowMessageBox("text", "caption", MessageBox::YesNo, 0), 0);
    RecordingWindow window;
    window.answer = MessageBox::ResultYes;
    EXPECT_EQ(ShowMessageBox("Delete?", "Confirm", MessageBox::YesNo | MessageBox::IconQuestion, 0),
              MessageBox::ResultYes);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].caption, "Confirm");
    EXPECT_EQ(window.boxes[0].flags, MessageBox::YesNo | MessageBox::IconQuestion);
    // After unregistering, the fallback 7 is returned again.
    UnregisterMainWindow(&window);
    EXPECT_EQ(ShowMessageBox("again", "caption", MessageBox::Ok, 7), 7);
}

}  // namespace
