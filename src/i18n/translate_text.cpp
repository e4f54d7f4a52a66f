/*
 * An atomic pointer holds the installed translator, so installing one and translating may happen
 * on different threads.
 */
#include "i18n/translate_text.h"

#include <atomic>

namespace {
std::atomic<const TextTranslator*> installed{nullptr};
}

void InstallTextTranslator(const TextTranslator* translator) { installed.store(translator); }

QString TranslateText(const QString& text) {
    const TextTranslator* translator = installed.load();
    return translator ? translator->translate(text) : text;
}
