/*
 * Checks XlsWorkbook, which writes workbooks in the legacy binary Excel format, by saving each
 * book and reading it back with an xlrd script. The script's path and its Python come in as the
 * XLS_READER and XLRD_PYTHON macros. The script prints JSON with each sheet's name, size, column
 * widths and cells (row, col, type, value, bold, format), plus counts of records and FAT/DIFAT
 * sectors and a "problems" list. The tests cover cell typing and overwriting, the rules for naming
 * sheets, files large enough to need DIFAT and CONTINUE records, the row and column limits,
 * replacing whole files, and conversion by LibreOffice where it is installed.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/reports/xls_writer.h"
#include "support/qt_printers.h"

namespace {

// Reads a saved workbook back through xlrd; the JSON is what read_xls.py prints.
class XlsWriterTest : public ::testing::Test {
  protected:
    // Files live in the fixture's temporary directory, which is removed with the fixture.
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Saves the book, runs the reader and parses its output. A timeout after 120 s or a non-zero
    // exit records a failure and returns an empty object, so later lookups fail their checks
    // instead of crashing. An empty "problems" list is required of every readback.
    QJsonObject readBack(const XlsWorkbook& book, const QString& name = QStringLiteral("book.xls")) {
        QString error;
        EXPECT_TRUE(book.save(path(name), &error)) << error.toStdString();
        QProcess reader;
        reader.start(QStringLiteral(XLRD_PYTHON), {QStringLiteral(XLS_READER), path(name)});
        if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
            ADD_FAILURE() << "xlrd could not read the workbook: "
                          << reader.readAllStandardError().toStdString()
                          << reader.errorString().toStdString();
            return {};
        }
        const QJsonObject read = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        EXPECT_TRUE(read.value("problems").toArray().isEmpty())
            << QJsonDocument(read.value("problems").toArray()).toJson().toStdString();
        return read;
    }

    // The cell at row, col of a sheet read back; an empty object when xlrd saw nothing there.
    static QJsonObject cell(const QJsonObject& sheet, int row, int col) {
        for (const QJsonValue& c : sheet.value("cells").toArray()) {
            if (c["row"].toInt() == row && c["col"].toInt() == col)
                return c.toObject();
        }
        return {};
    }

    QTemporaryDir dir_;
};

TEST_F(XlsWriterTest, CellsKeepTheirTypeTextFontAndFormat) {
    XlsWorkbook book;
    const int sheet = book.addSheet(QStringLiteral("Leituras"));
    // The braced options set only the named fields, here bold; the other options keep their
    // defaults.
    book.setText(sheet, 0, 0, QStringLiteral("Sensor"), {.bold = true});
    book.setText(sheet, 0, 1, QStringLiteral("Temperatura"), {.bold = true});
    book.setText(sheet, 1, 0, QStringLiteral("Câmara frigorífica"));
    book.setNumber(sheet, 1, 1, 21.5, {.decimals = 2});
    book.setText(sheet, 2, 0, QStringLiteral("Custo € – ½"));  // beyond Latin-1: stored as UTF-16
    book.setNumber(sheet, 2, 1, -3.125);
    book.setNumber(sheet, 2, 2, 7, {.bold = true, .decimals = 0});
    // Writing a number to the same place afterwards replaces the text, and setCell with an empty
    // string removes the cell entirely.
    book.setText(sheet, 3, 0, QStringLiteral("replaced"));
    book.setNumber(sheet, 3, 0, 42);
    book.setCell(sheet, 3, 1, QStringLiteral("cleared"));
    book.setCell(sheet, 3, 1, QString());
    // Widths are given in characters, and xlrd reports them in 1/256 of a character, hence 24 *
    // 256 below.
    book.setColumnWidth(sheet, 0, 24);

    const QJsonObject read = readBack(book);
    const QJsonObject s = read["sheets"][0].toObject();
    EXPECT_EQ(s["name"].toString(), "Leituras");
    const QJsonObject header = cell(s, 0, 0);
    EXPECT_EQ(header["type"].toString(), "text");
    EXPECT_EQ(header["value"].toString(), "Sensor");
    EXPECT_TRUE(header["bold"].toBool());
    EXPECT_EQ(cell(s, 1, 0)["value"].toString(), QStringLiteral("Câmara frigorífica"));
    EXPECT_FALSE(cell(s, 1, 0)["bold"].toBool());
    // A text cell without options reads back with the "General" format and not bold.
    EXPECT_EQ(cell(s, 1, 0)["format"].toString(), "General");
    EXPECT_EQ(cell(s, 1, 1)["type"].toString(), "number");
    EXPECT_EQ(cell(s, 1, 1)["value"].toDouble(), 21.5);
    EXPECT_EQ(cell(s, 1, 1)["format"].toString(), "0.00");
    // Cells given bold or decimals are reported with ownFormatAndFont set; the check covers both a
    // number and a bold header.
    EXPECT_TRUE(cell(s, 1, 1)["ownFormatAndFont"].toBool());
    EXPECT_TRUE(header["ownFormatAndFont"].toBool());
    EXPECT_EQ(cell(s, 2, 0)["value"].toString(), QStringLiteral("Custo € – ½"));
    EXPECT_EQ(cell(s, 2, 1)["value"].toDouble(), -3.125);
    EXPECT_EQ(cell(s, 2, 2)["format"].toString(), "0");
    EXPECT_TRUE(cell(s, 2, 2)["bold"].toBool());
    // setNumber followed by setText at 3,0 was reversed in the writes above, so the later write
    // decides the type.
    EXPECT_EQ(cell(s, 3, 0)["type"].toString(), "number");  // the last write to a place wins
    EXPECT_EQ(cell(s, 3, 0)["value"].toDouble(), 42);
    EXPECT_TRUE(cell(s, 3, 1).isEmpty());
    EXPECT_EQ(s["widths"]["0"].toInt(), 24 * 256);
}

// Each case goes through setCell and is then checked two ways: the stored type and value, and
// XlsWorkbook::readsAsNumber on the same text. Both must agree.
TEST_F(XlsWriterTest, SetCellStoresNumbersOnlyForTextsThatReadAsNumbers) {
    struct Case {
        const char* text;
        const char* type;  // "number", "text" or "none" (nothing written)
        double value;
    };
    // Either a comma or a dot is accepted as the decimal mark, along with a leading sign, a
    // leading point and surrounding spaces. Group separators, exponents, doubled signs, two marks,
    // inner spaces and text are refused. Thus "1,234" is 1.234 and "1.234,5" stays text.
    const Case cases[] = {
        {"21.50", "number", 21.5}, {"-3,1", "number", -3.1},   {"+4", "number", 4},
        {".5", "number", 0.5},     {" 7 ", "number", 7},       {"   -0.25", "number", -0.25},
        {"1.234,5", "text", 0},    {"1,234", "number", 1.234}, {"12a", "text", 0},
        {"a12", "text", 0},        {"1e5", "text", 0},         {"--1", "text", 0},
        {"1.2.3", "text", 0},      {"-", "text", 0},           {"1 000", "text", 0},
        {"", "none", 0},
    };
    XlsWorkbook book;
    const int sheet = book.addSheet(QStringLiteral("Typing"));
    for (int i = 0; i < int(std::size(cases)); ++i)
        book.setCell(sheet, i, 0, QString::fromUtf8(cases[i].text));
    // Putting one more cell past the last case makes the sheet cover the empty-text row, so its
    // missing cell is read as no cell.
    book.setNumber(sheet, int(std::size(cases)), 0, 1);  // keeps the last case inside the sheet

    const QJsonObject s = readBack(book)["sheets"][0].toObject();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].text);
        const QJsonObject c = cell(s, i, 0);
        const QString expected = QString::fromUtf8(cases[i].type);
        double parsed = 0;
        // readsAsNumber is checked in the same loop so the parser and setCell cannot drift apart.
        EXPECT_EQ(XlsWorkbook::readsAsNumber(QString::fromUtf8(cases[i].text), &parsed),
                  expected == "number");
        if (expected == "none") {
            EXPECT_TRUE(c.isEmpty());
        } else if (expected == "number") {
            EXPECT_EQ(c["type"].toString(), "number");
            EXPECT_DOUBLE_EQ(c["value"].toDouble(), cases[i].value);
            EXPECT_DOUBLE_EQ(parsed, cases[i].value);
        } else {
            EXPECT_EQ(c["type"].toString(), "text");
            EXPECT_EQ(c["value"].toString(), QString::fromUtf8(cases[i].text));
        }
    }
}

// addSheet returns consecutive indices from 0. Names then read back as follows: case-insensitive
// duplicates get " (2)", and each of / [ ] : * ? becomes "_", so "a/b[1]:*?" is "a_b_1____". Long
// names are cut to 31 characters, and an empty name becomes "Sheet" plus its one-based position.
TEST_F(XlsWriterTest, SheetsGetValidUniqueNamesAndTheirOwnCells) {
    XlsWorkbook book;
    EXPECT_EQ(book.addSheet(QStringLiteral("Dados")), 0);
    EXPECT_EQ(book.addSheet(QStringLiteral("dados")), 1);
    EXPECT_EQ(book.addSheet(QStringLiteral("a/b[1]:*?")), 2);
    EXPECT_EQ(book.addSheet(QString(40, QChar('x'))), 3);
    EXPECT_EQ(book.addSheet(QString()), 4);
    // Each sheet gets a single number at (s, s), so a cell leaking into another sheet would show
    // up in the counts below.
    for (int s = 0; s < 5; ++s)
        book.setNumber(s, s, s, s * 10);

    const QJsonArray sheets = readBack(book)["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 5);
    EXPECT_EQ(sheets[0]["name"].toString(), "Dados");
    EXPECT_EQ(sheets[1]["name"].toString(), "dados (2)");
    EXPECT_EQ(sheets[2]["name"].toString(), "a_b_1____");
    EXPECT_EQ(sheets[3]["name"].toString(), QString(31, QChar('x')));
    EXPECT_EQ(sheets[4]["name"].toString(), "Sheet5");
    for (int s = 0; s < 5; ++s) {
        const QJsonArray cells = sheets[s]["cells"].toArray();
        ASSERT_EQ(cells.size(), 1) << "sheet " << s;
        EXPECT_EQ(cells[0]["row"].toInt(), s);
        EXPECT_EQ(cells[0]["col"].toInt(), s);
        EXPECT_EQ(cells[0]["value"].toDouble(), s * 10);
    }

    // A workbook nobody added a sheet to still opens: Excel wants at least one.
    const QJsonArray none = readBack(XlsWorkbook(), QStringLiteral("empty.xls"))["sheets"].toArray();
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none[0]["nrows"].toInt(), 0);
}

// Large enough that the FAT outgrows the 109 sectors the header lists (DIFAT) and the shared strings
// spill over many CONTINUE records, split strings included.
TEST_F(XlsWriterTest, LargeSheetNeedsDifatAndContinuedStrings) {
    constexpr int kRows = 60000;
    XlsWorkbook book;
    const int sheet = book.addSheet(QStringLiteral("Grande"));
    // Row numbers are zero-padded to six digits, so every label is distinct and the same length.
    const auto label = [](int row) {
        return QStringLiteral("Sonda € nº %1 – Câmara frigorífica").arg(row, 6, 10, QChar('0'));
    };
    for (int row = 0; row < kRows; ++row) {
        book.setNumber(sheet, row, 0, row);
        book.setText(sheet, row, 1, label(row));
        book.setText(sheet, row, 2, row % 2 ? QStringLiteral("Câmara") : QStringLiteral("Armazém"));
        book.setNumber(sheet, row, 3, row / 100.0, {.decimals = 2});
    }

    const QJsonObject read = readBack(book);
    EXPECT_GT(read["fatSectors"].toInt(), 109);
    EXPECT_GT(read["difatSectors"].toInt(), 0);
    EXPECT_GT(read["records"]["CONTINUE"].toInt(), 100);
    // Exactly one EXTSST follows the shared strings, however many CONTINUE records they span.
    EXPECT_EQ(read["records"]["EXTSST"].toInt(), 1);
    // The reader would list an OVERSIZED record if any record exceeded the size it allows.
    EXPECT_FALSE(read["records"].toObject().contains("OVERSIZED"));
    const QJsonObject s = read["sheets"][0].toObject();
    EXPECT_EQ(s["nrows"].toInt(), kRows);
    EXPECT_EQ(s["ncols"].toInt(), 4);
    const QJsonArray cells = s["cells"].toArray();
    // The loop below indexes cells[row * 4 + col], relying on the reader listing cells in
    // row-major order.
    ASSERT_EQ(cells.size(), kRows * 4);
    // Every text survived its record boundary, in row order.
    for (int row = 0; row < kRows; ++row) {
        const QJsonObject text = cells[row * 4 + 1].toObject();
        ASSERT_EQ(text["value"].toString(), label(row)) << "row " << row;
        ASSERT_EQ(cells[row * 4]["value"].toDouble(), row);
        ASSERT_EQ(cells[row * 4 + 2]["value"].toString(),
                  row % 2 ? QStringLiteral("Câmara") : QStringLiteral("Armazém"));
    }
    EXPECT_DOUBLE_EQ(cells[(kRows - 1) * 4 + 3]["value"].toDouble(), (kRows - 1) / 100.0);
}

TEST_F(XlsWriterTest, CellsBeyondTheFormatLimitsFailTheSave) {
    XlsWorkbook corner;
    const int sheet = corner.addSheet(QStringLiteral("Canto"));
    // Row 65535 and column 255 are the last zero-based places, so the sheet reads back as 65536 ×
    // 256.
    corner.setNumber(sheet, 65535, 255, 1);  // the last place there is
    const QJsonObject s = readBack(corner)["sheets"][0].toObject();
    EXPECT_EQ(s["nrows"].toInt(), 65536);
    EXPECT_EQ(s["ncols"].toInt(), 256);

    struct Case {
        int row, col;
    };
    // Cases: one row past the last, one column past the last, and a negative row. Each must fail
    // at save time, not when written.
    for (const Case& c : {Case{65536, 0}, Case{0, 256}, Case{-1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        XlsWorkbook book;
        const int s2 = book.addSheet(QStringLiteral("Dados"));
        book.setNumber(s2, 0, 0, 1);
        book.setText(s2, c.row, c.col, QStringLiteral("too far"));
        // On failure toBytes gives nothing and save returns false with an error naming the row
        // limit and the sheet. No file is left at the target, not even an empty one.
        EXPECT_TRUE(book.toBytes().isEmpty());
        QString error;
        const QString target = path(QStringLiteral("limit.xls"));
        EXPECT_FALSE(book.save(target, &error));
        // The same row-limit text is expected even for the column case.
        EXPECT_TRUE(error.contains("65,536 rows")) << error.toStdString();
        EXPECT_TRUE(error.contains("Dados")) << error.toStdString();
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST_F(XlsWriterTest, SaveReplacesWholeFilesAndReportsFolderErrors) {
    XlsWorkbook book;
    book.setNumber(book.addSheet(QStringLiteral("Dados")), 0, 0, 3);
    const QString target = path(QStringLiteral("out.xls"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is 100000 bytes, larger than the new book, so a save that overwrote without
    // truncating would leave old bytes at the end. The comparison with toBytes would catch them.
    old.write(QByteArray(100000, 'x'));
    old.close();
    QString error;
    ASSERT_TRUE(book.save(target, &error)) << error.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), book.toBytes());
    // Only out.xls may remain in the folder after the save.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"out.xls"});  // no temporary left

    // Saving into a folder that does not exist must fail with an error that names the full path.
    const QString missing = path(QStringLiteral("no/such/folder/out.xls"));
    EXPECT_FALSE(book.save(missing, &error));
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
}

// LibreOffice is the other reader users have; checked where it is installed.
TEST_F(XlsWriterTest, LibreOfficeConvertsTheWorkbook) {
    // The test is skipped where no soffice executable is on the PATH.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    XlsWorkbook book;
    const int sheet = book.addSheet(QStringLiteral("Leituras"));
    book.setText(sheet, 0, 0, QStringLiteral("Câmara frigorífica"), {.bold = true});
    book.setNumber(sheet, 0, 1, 21.5, {.decimals = 2});
    QString error;
    ASSERT_TRUE(book.save(path(QStringLiteral("lo.xls")), &error)) << error.toStdString();
    QProcess convert;
    convert.start(soffice,
                  {"--headless", "-env:UserInstallation=file://" + path("lo-profile"), "--convert-to",
                   "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir_.path(), path("lo.xls")});
    // Waits up to 120 s; slow first starts of LibreOffice are why the limit is generous.
    ASSERT_TRUE(convert.waitForFinished(120000));
    QFile csv(path(QStringLiteral("lo.csv")));
    // If no CSV appeared, LibreOffice's error output is shown with the failure.
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << convert.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Câmara frigorífica"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("21.5"))) << text.toStdString();
}

}  // namespace
