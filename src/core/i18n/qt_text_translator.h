#pragma once

#include <QTranslator>

// Answers Qt's own texts (dialog buttons and the like) from the first dictionary of the process, with
// the empty context. Installed for the whole run.
class DictionaryQtTranslator : public QTranslator {
    Q_OBJECT
  public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
