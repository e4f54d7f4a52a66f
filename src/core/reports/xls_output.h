#pragma once

class QIODevice;
class QString;
struct ReportDocument;

// Writes the document as an Excel 97 workbook of one sheet: the title, the column headings once, then
// every band's texts line by line, each text in the column its position on the page gives it; numbers
// stay numbers. False, with the reason, when the sheet cannot hold the report or the device cannot take it.
bool WriteXls(const ReportDocument& document, QIODevice* stream, QString* error);
