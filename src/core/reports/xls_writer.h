#pragma once
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// Declared outside the class: GCC refuses a nested struct's default member initialisers in the default
// arguments of the class that encloses it.
struct XlsCellStyle {
    bool bold = false;
    int decimals = -1; /* -1: General; 0..6: fixed decimals */
};

// A small Excel 97 (BIFF8) workbook writer: one or more sheets of typed cells in an OLE2 compound file.
class XlsWorkbook {
  public:
    using CellStyle = XlsCellStyle;

    int addSheet(const QString& name);  // returns the sheet index; names are made valid and unique
    void setText(int sheet, int row, int col, const QString& text, CellStyle style = {});
    void setNumber(int sheet, int row, int col, double value, CellStyle style = {});
    // A text that reads as a number (optional sign, digits, one '.' or ',' decimal separator, no thousands
    // separators, no leading/trailing letters) is stored as a number, otherwise as text. Surrounding blanks
    // are padding (" 7 " is the number 7); an empty text leaves the cell empty.
    void setCell(int sheet, int row, int col, const QString& text, CellStyle style = {});
    void setColumnWidth(int sheet, int col, double characters);
    static bool readsAsNumber(const QString& text, double* value);

    QByteArray toBytes() const;                            // the whole .xls file
    bool save(const QString& path, QString* error) const;  // written to a temporary name, then renamed

  private:
    struct Cell {
        int row = 0;
        int col = 0;
        bool isText = false;
        bool isBlank = false;  // clears what an earlier call put in the same place
        double number = 0;
        QString text;
        CellStyle style;
    };
    struct Sheet {
        QString name;
        QVector<Cell> cells;
        QVector<QPair<int, double>> widths;  // column, width in characters
    };

    void put(int sheet, Cell cell);
    QString limitError() const;

    QVector<Sheet> sheets_;
    QString outOfRange_;  // the first cell placed beyond the format's limits, described
};
