/*
 * Parses a small tagged text format into translation entries and keeps every dictionary of the
 * process in a mutex-guarded list. The text is trimmed, split into tag and text tokens, and built
 * into an element tree. Translate then binary-searches the entries sorted by context and native
 * text. Each dictionary's own fields sit under its read-write lock, and new entries replace the
 * old ones only at the end of a load.
 */
#include "core/i18n/dictionary.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <memory>

#include "core/i18n/translate_text.h"

namespace {

QMutex& ListMutex() {
    static QMutex mutex;
    return mutex;
}

std::vector<TKelDictionary*>& List() {
    static std::vector<TKelDictionary*> list;
    return list;
}

struct Token {
    bool isTag = false;
    QString text;  // tag name (upper case) or text
};

// Space and every code unit below it count as blank, so trimming and token starts skip spaces,
// tabs and line breaks alike.
bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 32;
}

QString TrimControls(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && IsBlankOrControl(text[start]))
        ++start;
    while (end > start && IsBlankOrControl(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Example: "<A> x<B>" gives tag "A", text " x", tag "B". A text token keeps the blanks skipped
// before it, since it is cut from tokenStart, while tag names are decoded and upper-cased.
std::vector<Token> Tokenise(const QString& text) {
    std::vector<Token> tokens;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype tokenStart = pos;
        while (pos < n && IsBlankOrControl(text[pos]))
            ++pos;
        // A token never starts at the last character.
        if (pos >= n - 1)
            break;
        if (text[pos] == '<') {
            qsizetype end = text.indexOf('>', pos + 1);
            // A tag with no closing '>' takes the rest of the text as its name.
            if (end < 0)
                end = n;
            tokens.push_back({true, DecodeDictionaryEntities(text.mid(pos + 1, end - pos - 1)).toUpper()});
            pos = end + 1;
        } else {
            qsizetype end = text.indexOf('<', pos);
            if (end < 0)
                end = n;
            tokens.push_back({false, DecodeDictionaryEntities(text.mid(tokenStart, end - tokenStart))});
            pos = end;
        }
    }
    return tokens;
}

// A node of the parsed tree; later text children of the same element are dropped.
struct Element {
    QString name;
    QString text;  // first text child, empty when none
    bool hasText = false;
    std::vector<std::unique_ptr<Element>> children;

    // Returns the first child with that name, so a repeated child name is ignored. Names are
    // already upper case.
    const Element* child(const QString& childName) const {
        for (const auto& c : children) {
            if (c->name == childName)
                return c.get();
        }
        return nullptr;
    }
};

// Reads the children of an open element (at `depth`, the top level being 1) up to its closing tag. Each
// level is a frame on the stack, so the depth a file may ask for is bounded.
void ReadChildren(const std::vector<Token>& tokens, size_t& pos, Element& element, int depth) {
    while (pos < tokens.size()) {
        const Token& t = tokens[pos++];
        if (!t.isTag) {
            if (!element.hasText) {
                element.text = t.text;
                element.hasText = true;
            }
            continue;
        }
        // Only the matching closing tag ends the element; any other closing tag is an error, not a
        // skip.
        if (t.text.startsWith('/')) {
            if (t.text != "/" + element.name)
                throw DictionaryError("Expected </" + element.name + ">");
            return;
        }
        if (depth >= kDictionaryNestingLimit)
            throw DictionaryError("Invalid dictionary file!");
        auto child = std::make_unique<Element>();
        child->name = t.text;
        ReadChildren(tokens, pos, *child, depth + 1);
        element.children.push_back(std::move(child));
    }
    // The tokens ran out before the element was closed.
    throw DictionaryError("Expected </" + element.name + ">");
}

}  // namespace

// Order matters: "&amp;lt;" has no "&lt;" until "&amp;" is replaced last, so it decodes to the
// text "&lt;" and not to "<".
QString DecodeDictionaryEntities(QString text) {
    if (!text.contains('&'))
        return text;
    return text.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&amp;", "&")
        .replace("&apos;", "'")
        .replace("&quot;", "\"");
}

TKelDictionary::TKelDictionary() {
    TKelDictionaries::Add(this);
}

// Clears the current dictionary too when it is this one, so no global pointer is left to a
// destroyed dictionary.
TKelDictionary::~TKelDictionary() {
    TKelDictionaries::Remove(this);
    ForgetDictionary(this);
}

QString TKelDictionary::Language() const {
    QReadLocker locker(&lock_);
    return language_;
}

void TKelDictionary::setLanguage(const QString& language) {
    QWriteLocker locker(&lock_);
    language_ = language;
}

QString TKelDictionary::FileName() const {
    QReadLocker locker(&lock_);
    return fileName_;
}

void TKelDictionary::SetFileName(const QString& fileName) {
    QWriteLocker locker(&lock_);
    fileName_ = fileName;
}

bool TKelDictionary::Active() const {
    QReadLocker locker(&lock_);
    return active_;
}

// The load runs before the write lock is taken, because loadFromText takes that lock itself. When
// loading throws, active_ keeps its old value.
void TKelDictionary::SetActive(bool active) {
    if (active && !Active()) {
        const QString path = FileName();
        if (QFile::exists(path))
            LoadFromFile(path);
    }
    QWriteLocker locker(&lock_);
    active_ = active;
}

void TKelDictionary::activateWith(const std::optional<QString>& fileText) {
    if (fileText)
        loadFromText(*fileText);
    QWriteLocker locker(&lock_);
    active_ = true;
}

void TKelDictionary::LoadFromFile(const QString& path) {
    // Opening a FIFO or a device would wait for a writer that may never come.
    const QFileInfo info(path);
    // A missing path passes these checks and fails at open with the system's reason.
    if (info.exists() && !info.isFile())
        throw DictionaryError("Cannot read " + path + ": not a regular file");
    if (info.size() > kDictionaryMaxBytes)
        throw DictionaryError("Cannot read " + path + ": larger than " +
                              QString::number(kDictionaryMaxBytes) + " bytes");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DictionaryError("Cannot read " + path + ": " + file.errorString());
    // The read is capped as well, in case the file grew after its size was checked.
    loadFromText(QString::fromUtf8(file.read(kDictionaryMaxBytes)));
}

// A leading "<?...>" declaration token is skipped. Text that leaves no token after it is rejected.
void TKelDictionary::loadFromText(const QString& content) {
    const std::vector<Token> tokens = Tokenise(TrimControls(content));
    size_t pos = 0;
    if (!tokens.empty() && tokens[0].isTag && tokens[0].text.startsWith('?'))
        pos = 1;
    if (pos >= tokens.size())
        throw DictionaryError("Invalid dictionary file!");

    std::vector<std::unique_ptr<Element>> top;
    while (pos < tokens.size()) {
        const Token& t = tokens[pos++];
        // Stray text and closing tags at the top level are passed over.
        if (!t.isTag || t.text.startsWith('/'))
            continue;
        auto element = std::make_unique<Element>();
        element->name = t.text;
        ReadChildren(tokens, pos, *element, 1);
        top.push_back(std::move(element));
    }
    const Element* root = nullptr;
    // Only the first top-level DICTIONARY element is used.
    for (const auto& e : top) {
        if (e->name == "DICTIONARY") {
            root = e.get();
            break;
        }
    }
    if (!root)
        throw DictionaryError("Invalid dictionary file!");

    // The language names come from the first entry that has TRANS. "Native" stays at index 0,
    // which GetLanguages drops with mid(1).
    QStringList languages{QStringLiteral("Native")};
    for (const auto& entry : root->children) {
        if (const Element* trans = entry->child("TRANS")) {
            for (const auto& language : trans->children)
                languages << language->name;
            break;
        }
    }

    // Upper-cased because tag names are. When several children match, the last one wins.
    const QString wanted = Language().toUpper();
    std::vector<Entry> entries;
    entries.reserve(root->children.size());
    for (const auto& entry : root->children) {
        Entry e;
        if (const Element* native = entry->child("NATIVE"))
            e.native = native->text;
        if (const Element* context = entry->child("CONTEXT"))
            e.context = context->text;
        if (const Element* trans = entry->child("TRANS")) {
            for (const auto& language : trans->children) {
                if (language->name == wanted)
                    e.translation = language->text;
            }
        }
        entries.push_back(std::move(e));
    }
    // This uses the same order as Translate's comparison; stable sorting keeps file order among
    // equal keys.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = QString::compare(a.context, b.context, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(a.native, b.native, Qt::CaseSensitive) < 0;
    });

    // The entries are swapped in only here, so a throw anywhere earlier leaves the old ones in
    // place.
    QWriteLocker locker(&lock_);
    languages_ = languages;
    entries_ = std::move(entries);
}

// A binary search over the sorted entries, comparing context first and then native text. On an
// equal key without a translation it keeps searching to the left.
QString TKelDictionary::Translate(const QString& native, const QString& context) const {
    QReadLocker locker(&lock_);
    if (entries_.empty() || native.isEmpty())
        return native;
    // With one entry, low 0 and high 0 give mid 0. A miss moves low to 1 or high to -1, and the
    // loop ends.
    qsizetype low = 0, high = qsizetype(entries_.size()) - 1;
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        const Entry& e = entries_[size_t(mid)];
        int c = QString::compare(e.context, context, Qt::CaseSensitive);
        if (c == 0)
            c = QString::compare(e.native, native, Qt::CaseSensitive);
        if (c < 0) {
            low = mid + 1;
        } else {
            // An equal entry without a translation does not end the search.
            if (c == 0 && !e.translation.isEmpty())
                return e.translation;
            high = mid - 1;
        }
    }
    return native;
}

QStringList TKelDictionary::GetLanguages() const {
    QReadLocker locker(&lock_);
    return languages_.mid(1);
}

// Index 0 is "Native", and an index out of range gives an empty string.
QString TKelDictionary::GetLanguageName(int index) const {
    QReadLocker locker(&lock_);
    return index >= 0 && index < languages_.size() ? languages_[index] : QString();
}

int TKelDictionary::entryCount() const {
    QReadLocker locker(&lock_);
    return int(entries_.size());
}

int TKelDictionaries::Count() {
    QMutexLocker locker(&ListMutex());
    return int(List().size());
}

TKelDictionary* TKelDictionaries::Item(int index) {
    QMutexLocker locker(&ListMutex());
    return index >= 0 && index < int(List().size()) ? List()[size_t(index)] : nullptr;
}

// It walks a snapshot, so no dictionary lock is taken while the list mutex is held.
TKelDictionary* TKelDictionaries::findByFileName(const QString& fileName) {
    for (TKelDictionary* d : All()) {
        if (d->FileName() == fileName)
            return d;
    }
    return nullptr;
}

std::vector<TKelDictionary*> TKelDictionaries::All() {
    QMutexLocker locker(&ListMutex());
    return List();
}

// Reads fileName_ directly under the list mutex, during the dictionary's constructor.
void TKelDictionaries::Add(TKelDictionary* dictionary) {
    QMutexLocker locker(&ListMutex());
    auto& list = List();
    if (dictionary->fileName_.isEmpty()) {
        auto taken = [&](const QString& name) {
            return std::any_of(list.begin(), list.end(),
                               [&](TKelDictionary* d) { return d->fileName_ == name; });
        };
        // The search starts at the list size plus one. Example: with Dictionary1 and Dictionary3
        // listed, n = 3 is taken, so the new one gets Dictionary4.
        int n = int(list.size()) + 1;
        while (taken("Dictionary" + QString::number(n)))
            ++n;
        dictionary->fileName_ = "Dictionary" + QString::number(n);
    }
    list.push_back(dictionary);
}

// Removes every occurrence of the pointer.
void TKelDictionaries::Remove(TKelDictionary* dictionary) {
    QMutexLocker locker(&ListMutex());
    auto& list = List();
    list.erase(std::remove(list.begin(), list.end(), dictionary), list.end());
}
