#include "core/i18n/translate_text.h"

#include <atomic>

#include "core/i18n/dictionary.h"

namespace {
std::atomic<TKelDictionary*> current{nullptr};
}

void SetCurrentDictionary(TKelDictionary* dictionary) {
    current.store(dictionary);
}

TKelDictionary* CurrentDictionary() {
    return current.load();
}

void ForgetDictionary(TKelDictionary* dictionary) {
    TKelDictionary* expected = dictionary;
    current.compare_exchange_strong(expected, nullptr);
}

QString GlobalTranslate(const QString& text) {
    TKelDictionary* dictionary = current.load();
    if (!dictionary || !dictionary->Active())
        return text;
    const QString r = dictionary->Translate(text);
    const auto all = TKelDictionaries::All();
    if (r != text || all.size() < 2)
        return r;
    for (TKelDictionary* other : all) {
        if (other == dictionary || !other->Active())
            continue;
        const QString t = other->Translate(text);
        if (t != text)
            return t;
    }
    return text;
}

// The main window's translator uses the main dictionary, which is also the current one, so both routes
// give the same text; going straight to the dictionary keeps no pointer to a window that may be gone.
QString TranslateText(const QString& text) {
    return GlobalTranslate(text);
}
