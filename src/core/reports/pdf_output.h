#pragma once

class QIODevice;
struct ReportDocument;

// Writes the document as PDF (A4 in the document's orientation, fonts embedded) into an open device.
// False when the device could not take it.
bool WritePdf(const ReportDocument& document, QIODevice* stream);
