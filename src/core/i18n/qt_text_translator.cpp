#include "core/i18n/qt_text_translator.h"

#include "core/i18n/dictionary.h"

QString DictionaryQtTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    TKelDictionary* first = TKelDictionaries::Item(0);
    if (!first || !sourceText)
        return QString();
    const QString source = QString::fromUtf8(sourceText);
    const QString translated = first->Translate(source);
    // An empty answer tells Qt to keep its own text.
    return translated == source ? QString() : translated;
}
