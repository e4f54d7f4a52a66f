#pragma once

class QIODevice;
struct ReportDocument;

// Writes the document as one well-formed XHTML 1.0 Strict page: each page a block, each band a table
// whose columns follow the band's item edges, the chart an inline PNG image. False when the device could
// not take it.
bool WriteXhtml(const ReportDocument& document, QIODevice* stream);
