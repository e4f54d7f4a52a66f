/*
 * Checks that SaveGridLayout and RestoreGridLayout keep a QTableView's column order, widths,
 * hidden columns, sort and view height in Browser.xml under the settings directory. Each grid has
 * one entry, GRID_ followed by a hash of the grid name, holding LAYOUT, GRIDMODE and GRIDHEIGHT.
 * Columns are matched by field name taken from kGridFieldRole, an SQL record or the caption, so a
 * changed model still takes what applies. Grid builds a three-row model and view for each test.
 * GridLayoutTest reads, edits and rewrites the shared file to check entries, hand edits, foreign
 * files and failed saves.
 */
#include <gtest/gtest.h>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <cstdio>

#include "core/foundation/add_message.h"
#include "core/foundation/debug_log.h"
#include "core/foundation/message_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "gui/common/grid_layouts.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

namespace {

// A grid whose columns are named by their captions, as a model without field names would have them.
struct Grid {
    explicit Grid(const QStringList& fields, int height = 200) {
        model.setHorizontalHeaderLabels(fields);
        // Worked values: an even column holds 1, 2, 0 down its rows and an odd column holds 0, 1,
        // 2.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < fields.size(); ++column)
                // Even and odd columns order their rows differently, so a sort shows by which column.
                model.setItem(row, column,
                              new QStandardItem(QString::number(column % 2 ? row : (row + 1) % 3)));
        }
        view.setModel(&model);
        view.resize(400, height);
    }
    QHeaderView* header() const { return view.horizontalHeader(); }
    // Returns -1 for an unknown caption, which width() then passes straight to sectionSize.
    int logical(const QString& field) const {
        for (int c = 0; c < model.columnCount(); ++c) {
            if (model.headerData(c, Qt::Horizontal).toString() == field)
                return c;
        }
        return -1;
    }
    int width(const QString& field) const { return header()->sectionSize(logical(field)); }
    // Lists captions by visual position, hidden columns included, so a hidden B still appears in
    // the order.
    QStringList visualOrder() const {
        QStringList order;
        for (int v = 0; v < header()->count(); ++v)
            order << model.headerData(header()->logicalIndex(v), Qt::Horizontal).toString();
        return order;
    }

    QStandardItemModel model;
    QTableView view;
};

class GridLayoutTest : public TempHomeTest {
  protected:
    static QString layoutFile() { return GetSettingsDir() + "Browser.xml"; }

    // A file that fails to parse records a test failure and returns an empty document.
    static QDomDocument readLayoutFile() {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(readFile(layoutFile())));
        return document;
    }
    // Gives the root's child element names in file order, which shows both which entries exist and
    // where saves put them.
    static QStringList entryNames(const QDomDocument& document) {
        QStringList names;
        for (QDomElement e = document.documentElement().firstChildElement(); !e.isNull();
             e = e.nextSiblingElement())
            names << e.tagName();
        return names;
    }
    // Serialises one entry with no indent, so two snapshots taken at different times can be
    // compared as text. The result is empty if the entry is absent.
    static QString entryText(const QDomDocument& document, const QString& entry) {
        QString text;
        QTextStream stream(&text);
        document.documentElement().firstChildElement(entry).save(stream, 0);
        return text;
    }
    static void writeDocument(const QDomDocument& document) {
        writeFile(layoutFile(), document.toByteArray());
    }

    // A user's arrangement: C moved to the front, B hidden, A widened, sorted by D descending.
    static void arrange(Grid& grid) {
        grid.view.setSortingEnabled(true);
        // moveSection works on visual indices, so C goes from its visual slot to the front, giving
        // C, A, B, D.
        grid.header()->moveSection(grid.header()->visualIndex(grid.logical("C")), 0);
        grid.header()->resizeSection(grid.logical("A"), 173);
        grid.header()->resizeSection(grid.logical("D"), 61);
        grid.view.setColumnHidden(grid.logical("B"), true);
        grid.view.sortByColumn(grid.logical("D"), Qt::DescendingOrder);
    }
};

// The saved grid lives in its own scope so its view is gone before the restore. Its height of 260,
// against the default 200, shows whether GRIDHEIGHT was applied.
TEST_F(GridLayoutTest, ArrangementComesBackOnANewView) {
    {
        Grid saved({"A", "B", "C", "D"}, 260);
        arrange(saved);
        SaveGridLayout(&saved.view, "GRIDSENSORS");
    }
    Grid restored({"A", "B", "C", "D"});
    restored.view.setSortingEnabled(true);
    RestoreGridLayout(&restored.view, "GRIDSENSORS");

    EXPECT_EQ(restored.visualOrder(), QStringList({"C", "A", "B", "D"}));
    EXPECT_EQ(restored.width("A"), 173);
    EXPECT_EQ(restored.width("D"), 61);
    EXPECT_TRUE(restored.view.isColumnHidden(restored.logical("B")));
    EXPECT_FALSE(restored.view.isColumnHidden(restored.logical("A")));
    EXPECT_EQ(restored.header()->sortIndicatorSection(), restored.logical("D"));
    EXPECT_EQ(restored.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The indicator re-sorts the rows, not just the arrow.
    QStringList sortedColumn;
    for (int row = 0; row < 3; ++row)
        sortedColumn << restored.model.item(row, restored.logical("D"))->text();
    // D is logical column 3, an odd column holding 0, 1, 2, so a descending sort reads 2, 1, 0.
    EXPECT_EQ(sortedColumn, QStringList({"2", "1", "0"}));
    EXPECT_EQ(restored.view.height(), 260);

    // The file holds the layout as MIME Base64: lines of at most 76 characters.
    const QString layout = readLayoutFile()
                               .documentElement()
                               .firstChildElement("GRID_133114339")
                               .firstChildElement("LAYOUT")
                               .text();
    const QStringList lines = layout.split('\n');
    // More than one line proves the Base64 is wrapped rather than written as a single line.
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LE(line.trimmed().size(), 76) << line.toStdString();
}

TEST_F(GridLayoutTest, StoredColumnWhoseFieldIsGoneIsDroppedAndTheRestApplies) {
    {
        Grid saved({"A", "B", "C", "D"});
        arrange(saved);
        SaveGridLayout(&saved.view, "GRIDHISTORY");
    }
    // B and the sort field D are gone; E is new; the remaining columns sit in another model order.
    Grid restored({"E", "D2", "C", "A"});
    RestoreGridLayout(&restored.view, "GRIDHISTORY");

    // C and A keep their saved order at the front. E and D2 have no stored entry, so they follow
    // in model order with default widths. B's hidden state has no column to apply to.
    EXPECT_EQ(restored.visualOrder(), QStringList({"C", "A", "E", "D2"}));
    EXPECT_EQ(restored.width("A"), 173);
    EXPECT_EQ(restored.width("E"), restored.header()->defaultSectionSize());
    EXPECT_EQ(restored.width("D2"), restored.header()->defaultSectionSize());
    for (const QString& field : restored.visualOrder())
        EXPECT_FALSE(restored.view.isColumnHidden(restored.logical(field))) << field.toStdString();
}

// Saved and restored captions differ completely, so a width or order that survives can only have
// been matched by field name.
TEST_F(GridLayoutTest, FieldNamesOutliveCaptionChanges) {
    // Through the field role, as a model with translated captions names its columns.
    {
        Grid saved({"Zeit", "Meldung"});
        saved.model.setHeaderData(0, Qt::Horizontal, "MSGTIME", kGridFieldRole);
        saved.model.setHeaderData(1, Qt::Horizontal, "MSGDESC", kGridFieldRole);
        saved.header()->resizeSection(1, 333);
        saved.header()->moveSection(1, 0);
        SaveGridLayout(&saved.view, "GRIDMESSAGES");
    }
    Grid restored({"Time", "Message"});
    restored.model.setHeaderData(0, Qt::Horizontal, "MSGTIME", kGridFieldRole);
    restored.model.setHeaderData(1, Qt::Horizontal, "MSGDESC", kGridFieldRole);
    RestoreGridLayout(&restored.view, "GRIDMESSAGES");
    EXPECT_EQ(restored.visualOrder(), QStringList({"Message", "Time"}));
    EXPECT_EQ(restored.width("Message"), 333);

    // Through the record of an SQL model, whose captions are set apart from its fields.
    {
        // A named connection lets removeDatabase run after the scope closes. By then the database
        // and its models are destroyed, which Qt requires before the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "grid_layout_test");
        db.setDatabaseName(":memory:");
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("CREATE TABLE SENSORS (SENSORID INTEGER, DESCRIPTION TEXT)"));
        // Each call builds a fresh model and view over the same table. Only the captions change,
        // while the record's fields SENSORID and DESCRIPTION stay.
        auto sqlView = [&](const QStringList& captions, auto&& body) {
            QSqlTableModel model(nullptr, db);
            model.setTable("SENSORS");
            ASSERT_TRUE(model.select());
            for (int c = 0; c < captions.size(); ++c)
                model.setHeaderData(c, Qt::Horizontal, captions[c]);
            QTableView view;
            view.setModel(&model);
            body(view);
        };
        sqlView({"Sensor", "Description"}, [](QTableView& view) {
            view.horizontalHeader()->resizeSection(1, 222);
            SaveGridLayout(&view, "GRIDSENSORS");
        });
        sqlView({"Sensor", "Beschreibung"}, [](QTableView& view) {
            RestoreGridLayout(&view, "GRIDSENSORS");
            EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 222);
        });
        db.close();
    }
    QSqlDatabase::removeDatabase("grid_layout_test");
}

// A saved entry edited by hand: the restore goes GRIDMODE, GRIDHEIGHT, LAYOUT and stops at the first
// missing or malformed element.
struct EditedEntryCase {
    const char* label;
    const char* element;
    const char* text;  // nullptr removes the element
    // Expected view height after the restore. The restored grid starts at 200 and the saved value
    // is 300.
    int height;
    // Whether column A comes back at its saved width of 150 rather than the default section size.
    bool layoutApplied;
};

class GridLayoutEditedEntryTest : public GridLayoutTest,
                                  public ::testing::WithParamInterface<EditedEntryCase> {};

TEST_P(GridLayoutEditedEntryTest, AppliesWhatComesBeforeTheFault) {
    const EditedEntryCase& c = GetParam();
    {
        // Height 300 and width 150 differ from the restored grid's 200 and default width, so each
        // value shows whether its element was applied.
        Grid saved({"A", "B"}, 300);
        saved.header()->resizeSection(0, 150);
        SaveGridLayout(&saved.view, "GRIDONLINE");
    }
    QDomDocument document = readLayoutFile();
    QDomElement entry = document.documentElement().firstChildElement("GRID_155700469");
    QDomElement element = entry.firstChildElement(c.element);
    ASSERT_FALSE(element.isNull());
    if (c.text) {
        // The element's text is replaced by removing every child node before adding the new text.
        while (element.hasChildNodes())
            element.removeChild(element.firstChild());
        element.appendChild(document.createTextNode(c.text));
    } else {
        entry.removeChild(element);
    }
    writeDocument(document);

    Grid restored({"A", "B"}, 200);
    RestoreGridLayout(&restored.view, "GRIDONLINE");
    EXPECT_EQ(restored.view.height(), c.height);
    EXPECT_EQ(restored.width("A"), c.layoutApplied ? 150 : restored.header()->defaultSectionSize());
}

// Traced expectations: a height of x yields 100 and still applies the layout. Blank leaves 200,
// and padded 240 is read as 240. A missing or non-numeric GRIDMODE stops before the height is
// applied. A missing or foreign LAYOUT applies the height of 300 but not the widths.
INSTANTIATE_TEST_SUITE_P(Entries, GridLayoutEditedEntryTest,
                         ::testing::Values(EditedEntryCase{"HeightNotANumber", "GRIDHEIGHT", "x", 100, true},
                                           EditedEntryCase{"HeightBlank", "GRIDHEIGHT", "  ", 200, true},
                                           EditedEntryCase{"HeightPadded", "GRIDHEIGHT", " 240 ", 240, true},
                                           EditedEntryCase{"ModeMissing", "GRIDMODE", nullptr, 200, false},
                                           EditedEntryCase{"ModeNotANumber", "GRIDMODE", "on", 200, false},
                                           EditedEntryCase{"LayoutMissing", "LAYOUT", nullptr, 300, false},
                                           EditedEntryCase{"LayoutForeign", "LAYOUT", "bm90IG91cnM=", 300,
                                                           false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The file is cut off inside an unclosed element, so it cannot be parsed. The restore leaves the
// design, and the save then writes a new BROWSER root holding only this grid's entry.
TEST_F(GridLayoutTest, CorruptFileLeavesTheDesignAndTheNextSaveReplacesIt) {
    writeFile(layoutFile(), "<BROWSER><GRID_155700469><LAYOUT>AAAA");
    Grid grid({"A", "B"}, 200);
    RestoreGridLayout(&grid.view, "GRIDONLINE");
    EXPECT_EQ(grid.view.height(), 200);
    EXPECT_EQ(grid.width("A"), grid.header()->defaultSectionSize());

    grid.header()->resizeSection(0, 144);
    SaveGridLayout(&grid.view, "GRIDONLINE");
    const QDomDocument document = readLayoutFile();
    EXPECT_EQ(document.documentElement().tagName(), "BROWSER");
    EXPECT_EQ(entryNames(document), QStringList{"GRID_155700469"});

    Grid restored({"A", "B"});
    RestoreGridLayout(&restored.view, "GRIDONLINE");
    EXPECT_EQ(restored.width("A"), 144);
}

TEST_F(GridLayoutTest, EachGridKeepsOneEntryAndSavingOneLeavesTheOthers) {
    Grid online({"A", "B"});
    Grid messages({"A", "B"});
    online.header()->resizeSection(0, 111);
    messages.header()->resizeSection(0, 122);
    SaveGridLayout(&online.view, "GRIDONLINE");
    SaveGridLayout(&messages.view, "GRIDMESSAGES");
    // The messages entry is captured before the second online save so it can be compared byte for
    // byte afterwards.
    const QString messagesEntry = entryText(readLayoutFile(), "GRID_239174323");

    online.header()->resizeSection(0, 155);
    online.view.resize(400, 321);
    SaveGridLayout(&online.view, "GRIDONLINE");

    const QDomDocument document = readLayoutFile();
    EXPECT_EQ(entryNames(document), QStringList({"GRID_155700469", "GRID_239174323"}));
    const QDomElement entry = document.documentElement().firstChildElement("GRID_155700469");
    QStringList children;
    for (QDomElement e = entry.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    // The rewritten entry holds its children in this order, with GRIDMODE 0 for this unsorted,
    // unhidden view.
    EXPECT_EQ(children, QStringList({"LAYOUT", "GRIDMODE", "GRIDHEIGHT"}));
    EXPECT_EQ(entry.firstChildElement("GRIDHEIGHT").text(), "321");
    EXPECT_EQ(entry.firstChildElement("GRIDMODE").text(), "0");
    EXPECT_EQ(entryText(document, "GRID_239174323"), messagesEntry);

    Grid restoredOnline({"A", "B"});
    Grid restoredMessages({"A", "B"});
    RestoreGridLayout(&restoredOnline.view, "GRIDONLINE");
    RestoreGridLayout(&restoredMessages.view, "GRIDMESSAGES");
    EXPECT_EQ(restoredOnline.width("A"), 155);
    EXPECT_EQ(restoredMessages.width("A"), 122);
}

// Entries are listed in the order they were first saved, so each new grid name is appended after
// the existing ones.
TEST_F(GridLayoutTest, EntryIsNamedByTheElfHashOfTheGridName) {
    // "A": 65. "AB": (65 << 4) + 66. The longer names pass through the high-nibble fold.
    const std::pair<const char*, const char*> cases[] = {
        {"A", "GRID_65"},
        {"AB", "GRID_1106"},
        {"GRIDMESSAGES", "GRID_239174323"},
        {"GRIDREPSENSORS", "GRID_22686435"},
    };
    Grid grid({"A"});
    QStringList expected;
    for (const auto& [name, element] : cases) {
        SaveGridLayout(&grid.view, name);
        expected << element;
    }
    EXPECT_EQ(entryNames(readLayoutFile()), expected);
}

// What is not a layouts file of ours is not parsed: a FIFO (read the plain way it holds the window's start
// for ever), a file beyond the size bound and one of 300,000 nested elements (minutes to build as a
// document). Each holds a valid entry, so only the refusal keeps the grid as designed; the refusal is
// traced and the next save writes a file of ours again.
TEST_F(GridLayoutTest, ForeignFilesAreRefusedAndTheGridKeepsItsDesign) {
    // Debug output is switched on so each refusal reason reaches the debug log, where the test
    // looks for it.
    DebugEnabled = true;
    Grid saved({"A", "B"});
    saved.header()->resizeSection(0, 144);
    SaveGridLayout(&saved.view, "GRIDONLINE");
    const QByteArray ours = readFile(layoutFile());
    const qsizetype close = ours.lastIndexOf("</BROWSER>");
    ASSERT_GT(close, 0);
    // Inserts content just before the root's closing tag, so the GRIDONLINE entry stays intact and
    // valid and only the refusal can stop it from applying.
    const auto withInside = [&](const QByteArray& inside) {
        return ours.left(close) + inside + ours.mid(close);
    };
    const int levels = 300000;
    const struct {
        const char* name;
        QByteArray content;  // empty: a FIFO
        const char* reason;
    } cases[] = {{"fifo", {}, "not a regular file"},
                 {"oversized", withInside("<!--" + QByteArray(4 << 20, 'x') + "-->"), "larger than"},
                 {"nested_300000",
                  withInside(QByteArray("<X>").repeated(levels) + QByteArray("</X>").repeated(levels)),
                  "nested deeper than 64"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The debug log is removed before each case so the reason found comes from this case's
        // restore alone.
        QFile::remove(DebugLogPath());
        if (c.content.isEmpty())
            ASSERT_NO_FATAL_FAILURE(makeFifo(layoutFile()));
        else
            ASSERT_NO_FATAL_FAILURE(writeFile(layoutFile(), c.content));
        Grid grid({"A", "B"});
        QElapsedTimer timer;
        timer.start();
        RestoreGridLayout(&grid.view, "GRIDONLINE");
        // The time is printed for the reader and is never asserted.
        std::printf("[ %s ] refused in %lld ms\n", c.name, static_cast<long long>(timer.elapsed()));
        EXPECT_EQ(grid.width("A"), grid.header()->defaultSectionSize());
        EXPECT_TRUE(readFile(DebugLogPath()).contains(c.reason)) << readFile(DebugLogPath()).toStdString();

        // Saving must write over whatever the refused file was, the FIFO included, and the
        // follow-up restore proves the new file is readable.
        grid.header()->resizeSection(0, 150);
        SaveGridLayout(&grid.view, "GRIDONLINE");
        Grid restored({"A", "B"});
        RestoreGridLayout(&restored.view, "GRIDONLINE");
        EXPECT_EQ(restored.width("A"), 150);
    }
}

TEST_F(GridLayoutTest, FailedSaveReturnsAndLeavesATrace) {
    DebugEnabled = true;
    Grid grid({"A"});
    const QString target = homePath("no-such-folder/Browser.xml");
    // The third argument redirects the save into a folder that does not exist, so the write fails
    // without touching the settings file.
    SaveGridLayout(&grid.view, "GRIDONLINE", target);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(readFile(DebugLogPath()).contains("Grid layout GRIDONLINE not saved"));
}

TEST_F(GridLayoutTest, AFullDiskKeepsTheSavedLayoutsAndSaysSo) {
    Grid grid({"A", "B"});
    SaveGridLayout(&grid.view, "GRIDONLINE");
    const QByteArray saved = readFile(layoutFile());
    grid.header()->resizeSection(grid.logical("A"), 211);
    // The history is cleared so the count below covers only this save's warnings.
    MessageLog::instance().clearHistory();
    {
        // The limit is half the current file's size, so writing a file that gains a second entry
        // fails partway. Once the scope ends, the limit is lifted again.
        const FileSizeLimit full(saved.size() / 2);
        SaveGridLayout(&grid.view, "GRIDMESSAGES");
    }
    // The file is byte for byte the earlier one, so a failed write never replaces the saved
    // layouts.
    EXPECT_EQ(readFile(layoutFile()), saved);
    QStringList warnings;
    for (const auto& entry : MessageLog::instance().history()) {
        if (entry.kind == mkWarning)
            warnings << entry.text;
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("could not be saved") && warnings[0].contains(layoutFile()))
        << warnings[0].toStdString();
}

}  // namespace

namespace {

// A caption longer than its column is read whole, a wide column stays as it is, and a width the user
// saved still wins over the caption.
TEST_F(GridLayoutTest, ColumnsWidenToTheirCaptionsBeforeTheSavedWidthsApply) {
    // Column 0 is set narrower than its caption and column 1 wider than its caption. Fitting
    // widens only column 0, to at least its header's size hint.
    Grid grid({"Signal Strength", "Cnt"});
    grid.view.setColumnWidth(0, 30);
    grid.view.setColumnWidth(1, 120);
    FitColumnsToCaptions(&grid.view);
    EXPECT_GE(grid.width("Signal Strength"), grid.header()->sectionSizeHint(0));
    EXPECT_GT(grid.width("Signal Strength"), 30);
    EXPECT_EQ(grid.width("Cnt"), 120);

    grid.view.setColumnWidth(0, 40);
    SaveGridLayout(&grid.view, "NARROW");
    Grid restored({"Signal Strength", "Cnt"});
    // Fitting runs before the restore, so the saved width of 40 is applied last and wins even
    // though it is narrower than the caption.
    FitColumnsToCaptions(&restored.view);
    RestoreGridLayout(&restored.view, "NARROW");
    EXPECT_EQ(restored.width("Signal Strength"), 40);
}

}  // namespace
