#pragma once

#include <QString>

class TKelDictionary;

// Translates a text built at run time into the user's language: the English text is the key; a text
// without a translation, or any text while no dictionary is current and active, comes back unchanged.
// Safe from any thread once the dictionary is loaded.
QString TranslateText(const QString& text);

// Lookup through the current dictionary, falling back to the other active dictionaries when the current
// one has no translation.
QString GlobalTranslate(const QString& text);

// The dictionary most recently given to a translator: the one GlobalTranslate asks first.
void SetCurrentDictionary(TKelDictionary* dictionary);
TKelDictionary* CurrentDictionary();
// A dictionary that goes away stops being current.
void ForgetDictionary(TKelDictionary* dictionary);

// Marks a literal as a text that is translated where it is used (so the dictionary can be checked
// against the program's texts); the value is the literal itself.
constexpr const char* TranslatableText(const char* text) {
    return text;
}
