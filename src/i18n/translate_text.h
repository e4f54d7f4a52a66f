#pragma once

#include <QString>

// Translates a text built at run time into the user's language. The English text is the key; a text
// without a translation, or any text while no translator is installed, comes back unchanged.
QString TranslateText(const QString& text);

// What the translator provides to TranslateText. Safe to call from several threads at once.
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    virtual QString translate(const QString& text) const = 0;
};

// Installs the translator used by TranslateText (not owned); nullptr removes it. The owner removes it
// before it goes away.
void InstallTextTranslator(const TextTranslator* translator);
