#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

// A dictionary file that cannot be read as one.
class DictionaryError : public std::runtime_error {
  public:
    explicit DictionaryError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// How deep elements may nest in a dictionary file; the format itself needs four levels.
inline constexpr int kDictionaryNestingLimit = 64;

// The shipped dictionary is well under a megabyte; a file beyond this is refused before it is read.
inline constexpr qint64 kDictionaryMaxBytes = 16 << 20;

// One dictionary of translations: for each native (English) text and context, the translation into the
// language chosen when it was loaded. Loaded once, then only read: lookups may come from any thread.
// A QObject so that whoever holds it through a QPointer (a window's translator) sees it go.
class TKelDictionary : public QObject {
  public:
    TKelDictionary();
    ~TKelDictionary() override;

    QString Language() const;
    void setLanguage(const QString& language);
    QString FileName() const;
    void SetFileName(const QString& fileName);
    bool Active() const;
    // Activating loads the file when it exists (a missing file leaves the dictionary empty); raises
    // DictionaryError for a malformed one. Deactivating only clears the flag.
    void SetActive(bool active);
    // Activates with the file's text as the caller read it (nullopt: there is no file), for a caller with
    // its own way of reading files. A malformed text raises DictionaryError and leaves it inactive.
    void activateWith(const std::optional<QString>& fileText);

    // Replaces the entries with those of a file; on failure the old ones stay. Only a regular file of at
    // most kDictionaryMaxBytes is read.
    void LoadFromFile(const QString& path);
    void loadFromText(const QString& text);

    // The translation, or the native text itself when there is none.
    QString Translate(const QString& native, const QString& context = QString()) const;
    // The languages the file offers (without "Native").
    QStringList GetLanguages() const;
    QString GetLanguageName(int index) const;
    int entryCount() const;

  private:
    struct Entry {
        QString native, context, translation;
    };

    mutable QReadWriteLock lock_;
    QString language_ = QStringLiteral("Native");
    QString fileName_;
    bool active_ = false;
    QStringList languages_{QStringLiteral("Native")};
    std::vector<Entry> entries_;

    friend class TKelDictionaries;
};

// Every dictionary of the process, in creation order. A dictionary joins when it is created (named
// "Dictionary<n>" until given a file name) and leaves when it is destroyed.
class TKelDictionaries {
  public:
    static int Count();
    static TKelDictionary* Item(int index);
    static TKelDictionary* findByFileName(const QString& fileName);
    // A snapshot of the list, for walking it without holding the lock.
    static std::vector<TKelDictionary*> All();

  private:
    friend class TKelDictionary;
    static void Add(TKelDictionary* dictionary);
    static void Remove(TKelDictionary* dictionary);
};

// Replaces the entities of a dictionary text, in the file format's order.
QString DecodeDictionaryEntities(QString text);
