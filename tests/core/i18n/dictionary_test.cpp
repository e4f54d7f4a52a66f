/*
 * Tests the XML dictionary: how a native text and a context are looked up in the chosen language,
 * how malformed, deeply nested or foreign files are refused, and how dictionaries register
 * themselves in a global list. A failed load keeps the entries of the last good load.
 * GlobalTranslate and TranslateText go through the current dictionary, which counts only while it
 * is active, and then through the other active dictionaries. The station's start-up loads
 * vandrelix.dic from the program folder in the stored language and reports a bad file without
 * stopping.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "core/foundation/add_message.h"
#include "core/foundation/message_log.h"
#include "core/foundation/settings.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/qt_text_translator.h"
#include "core/i18n/translate_text.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// A minimal well-formed file: one entry with Portuguese and British English texts, reused as the
// known-good content that failing loads must leave in place.
const char kCancel[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<DICTIONARY>\n"
    "  <ENTRY><NATIVE>Cancel</NATIVE><TRANS><PT-PT>Cancelar</PT-PT><EN-GB>Cancel</EN-GB></TRANS></ENTRY>\n"
    "</DICTIONARY>\n";

struct LookupCase {
    const char* name;
    const char* file;
    const char* language;
    const char* native;
    const char* context;
    const char* expected;
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class DictionaryLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DictionaryLookup, Translates) {
    const LookupCase& c = GetParam();
    TKelDictionary d;
    // The language is set before loading. The cases pass it in several letter cases (pt-PT, PT-PT,
    // pt-pt) and all match, while the native text is matched case-sensitively.
    d.setLanguage(c.language);
    d.loadFromText(QString::fromUtf8(c.file));
    EXPECT_EQ(d.Translate(QString::fromUtf8(c.native), QString::fromUtf8(c.context)).toStdString(),
              std::string(c.expected));
}

// Entry elements may have any name (ENTRY, E), and element names may be upper or lower case. An
// empty lookup context prefers the entry without CONTEXT, while a named context picks the matching
// entry. Entities are decoded, and "&amp;apos;" is decoded twice down to an apostrophe. Blanks
// inside a text are kept.
INSTANTIATE_TEST_SUITE_P(
    Files, DictionaryLookup,
    ::testing::Values(
        LookupCase{"declaration_and_language", kCancel, "pt-PT", "Cancel", "", "Cancelar"},
        LookupCase{"native_language", kCancel, "Native", "Cancel", "", "Cancel"},
        LookupCase{"missing_language", kCancel, "fr-FR", "Cancel", "", "Cancel"},
        LookupCase{"unknown_text", kCancel, "pt-PT", "Exit", "", "Exit"},
        LookupCase{"case_sensitive", kCancel, "pt-PT", "cancel", "", "cancel"},
        LookupCase{"empty_context_wins",
                   "<DICTIONARY><E><NATIVE>Open</NATIVE><CONTEXT>File</CONTEXT><TRANS><PT-PT>Abrir</PT-PT></"
                   "TRANS></E>"
                   "<E><NATIVE>Open</NATIVE><TRANS><PT-PT>Aberto</PT-PT></TRANS></E></DICTIONARY>",
                   "PT-PT", "Open", "", "Aberto"},
        LookupCase{"named_context",
                   "<DICTIONARY><E><NATIVE>Open</NATIVE><CONTEXT>File</CONTEXT><TRANS><PT-PT>Abrir</PT-PT></"
                   "TRANS></E>"
                   "<E><NATIVE>Open</NATIVE><TRANS><PT-PT>Aberto</PT-PT></TRANS></E></DICTIONARY>",
                   "PT-PT", "Open", "File", "Abrir"},
        LookupCase{
            "entities",
            "<DICTIONARY><E><NATIVE>A &amp; B</NATIVE><TRANS><PT-PT>A &amp; B &quot;x&quot; &lt;y&gt;</PT-PT>"
            "</TRANS></E></DICTIONARY>",
            "pt-pt", "A & B", "", "A & B \"x\" <y>"},
        LookupCase{"escaped_apostrophe_ends_as_quote",
                   "<DICTIONARY><E><NATIVE>it</NATIVE><TRANS><PT-PT>isso&amp;apos;s</PT-PT></TRANS></E></"
                   "DICTIONARY>",
                   "PT-PT", "it", "", "isso's"},
        LookupCase{
            "lower_case_elements",
            "<dictionary><entry><native>Yes</native><trans><pt-pt>Sim</pt-pt></trans></entry></dictionary>",
            "PT-PT", "Yes", "", "Sim"},
        LookupCase{"empty_translation_keeps_searching",
                   "<DICTIONARY><E><NATIVE>No</NATIVE><TRANS><PT-PT>Não</PT-PT></TRANS></E>"
                   "<E><NATIVE>No</NATIVE><TRANS><EN-GB>No</EN-GB></TRANS></E></DICTIONARY>",
                   "PT-PT", "No", "", "Não"},
        LookupCase{"last_matching_language_counts",
                   "<DICTIONARY><E><NATIVE>Go</NATIVE><TRANS><PT-PT>Ir</PT-PT><PT-PT>Vai</PT-PT></TRANS></E>"
                   "</DICTIONARY>",
                   "PT-PT", "Go", "", "Vai"},
        LookupCase{
            "blanks_inside_text_kept",
            "<DICTIONARY><E><NATIVE>Error: </NATIVE><TRANS><PT-PT>Erro: </PT-PT></TRANS></E></DICTIONARY>",
            "PT-PT", "Error: ", "", "Erro: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dictionary, MalformedFilesFailAndKeepTheOldEntries) {
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"", "Invalid dictionary file!"},
        {"   \n", "Invalid dictionary file!"},
        {"<?xml version=\"1.0\"?>", "Invalid dictionary file!"},
        {"<OTHER><E></E></OTHER>", "Invalid dictionary file!"},
        {"<DICTIONARY><E><NATIVE>x</CONTEXT></E></DICTIONARY>", "Expected </NATIVE>"},
        {"<DICTIONARY><E><NATIVE>x</NATIVE>", "Expected </E>"},
    };
    TKelDictionary d;
    d.setLanguage("pt-PT");
    // The good load that every failing case below is measured against.
    d.loadFromText(kCancel);
    for (const auto& c : cases) {
        try {
            d.loadFromText(QString::fromUtf8(c.file));
            ADD_FAILURE() << "loaded: " << c.file;
        } catch (const DictionaryError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.file;
        }
        // Checked after each case, so a partial load can't leak in through any of them.
        EXPECT_EQ(d.Translate("Cancel"), "Cancelar");
    }
}

// A dictionary whose elements nest `levels` deep: its one entry holds, beside its translation, a chain of
// elements reaching that depth (DICTIONARY is level 1, the entry level 2).
QByteArray NestedDictionary(int levels) {
    // The entry is complete before the chain starts, so only depth differs from a valid file. For
    // example, NestedDictionary(4) adds "<X><X>" and closes with "</X></X></E></DICTIONARY>".
    QByteArray open = "<DICTIONARY><E><NATIVE>Cancel</NATIVE><TRANS><PT-PT>Cancelar</PT-PT></TRANS>";
    QByteArray close = "</E></DICTIONARY>";
    // The loop starts at level 3 because DICTIONARY and E already fill levels 1 and 2.
    for (int level = 3; level <= levels; ++level) {
        open += "<X>";
        close.prepend("</X>");
    }
    return open + close;
}

// Nesting is bounded, so no file can exhaust the stack of the thread that loads it.
TEST(Dictionary, NestingBeyondTheLimitIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath("deep.dic");
    // The content goes through a file and LoadFromFile, so the depth check is tested on the path
    // start-up uses.
    const auto load = [&](TKelDictionary& d, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
        file.close();
        d.LoadFromFile(path);
    };
    TKelDictionary d;
    d.setLanguage("pt-PT");
    ASSERT_NO_FATAL_FAILURE(load(d, kCancel));

    // One level past the limit and a far deeper file must both be refused with the generic
    // message.
    for (const int levels : {kDictionaryNestingLimit + 1, 100000}) {
        SCOPED_TRACE(levels);
        try {
            ASSERT_NO_FATAL_FAILURE(load(d, NestedDictionary(levels)));
            ADD_FAILURE() << "loaded";
        } catch (const DictionaryError& e) {
            EXPECT_STREQ(e.what(), "Invalid dictionary file!");
        }
        EXPECT_EQ(d.Translate("Cancel"), "Cancelar");  // the old entries stay
    }

    // A fresh dictionary shows that exactly the limit depth still loads, and that its extra
    // elements add no entries.
    TKelDictionary atLimit;
    atLimit.setLanguage("pt-PT");
    ASSERT_NO_FATAL_FAILURE(load(atLimit, NestedDictionary(kDictionaryNestingLimit)));
    EXPECT_EQ(atLimit.entryCount(), 1);
    EXPECT_EQ(atLimit.Translate("Cancel"), "Cancelar");
}

TEST(Dictionary, LanguagesComeFromTheFirstEntryWithTranslations) {
    TKelDictionary d;
    d.loadFromText(
        "<DICTIONARY><E><NATIVE>a</NATIVE></E>"
        "<E><NATIVE>b</NATIVE><TRANS><pt-PT>b</pt-PT><En-gb>b</En-gb></TRANS></E>"
        "<E><NATIVE>c</NATIVE><TRANS><FR>c</FR></TRANS></E></DICTIONARY>");
    // Languages come from the first entry that has translations, upper-cased. Entry a has none,
    // and c's FR is ignored.
    EXPECT_EQ(d.GetLanguages(), (QStringList{"PT-PT", "EN-GB"}));
    // Index 0 is the native language and the file's languages follow from 1, so 2 is EN-GB and 3
    // is past the end.
    EXPECT_EQ(d.GetLanguageName(0), "Native");
    EXPECT_EQ(d.GetLanguageName(2), "EN-GB");
    EXPECT_EQ(d.GetLanguageName(3), "");
    EXPECT_EQ(d.entryCount(), 3);
}

TEST(Dictionary, ListNamesNewDictionariesAndForgetsThemOnDestruction) {
    const int before = TKelDictionaries::Count();
    auto a = std::make_unique<TKelDictionary>();
    auto b = std::make_unique<TKelDictionary>();
    EXPECT_EQ(TKelDictionaries::Count(), before + 2);
    // Default names count from the registry size at construction, so a dictionary made when before
    // entries existed gets "Dictionary" + (before + 1).
    EXPECT_EQ(a->FileName(), "Dictionary" + QString::number(before + 1));
    EXPECT_EQ(b->FileName(), "Dictionary" + QString::number(before + 2));
    EXPECT_EQ(TKelDictionaries::findByFileName(b->FileName()), b.get());
    SetCurrentDictionary(b.get());
    b.reset();
    // Destroying the current dictionary also clears the current pointer, so nothing is left
    // pointing at it.
    EXPECT_EQ(CurrentDictionary(), nullptr);
    EXPECT_EQ(TKelDictionaries::Count(), before + 1);
}

TEST(Dictionary, GlobalTranslateUsesOnlyAnActiveCurrentDictionaryThenTheOthers) {
    TKelDictionary main, other;
    main.setLanguage("PT-PT");
    other.setLanguage("PT-PT");
    main.loadFromText(kCancel);
    other.loadFromText(
        "<DICTIONARY><E><NATIVE>Exit</NATIVE><TRANS><PT-PT>Sair</PT-PT></TRANS></E></DICTIONARY>");
    // Activating loads from FileName(); since "DictionaryN" names no file, the entries loaded from
    // text survive.
    other.SetActive(true);  // its file name names no file: the entries stay
    SetCurrentDictionary(&main);
    // An inactive current dictionary makes global lookups return the text unchanged, even though
    // other is active.
    EXPECT_EQ(GlobalTranslate("Cancel"), "Cancel");  // current one inactive: nothing, whatever the others say
    EXPECT_EQ(GlobalTranslate("Exit"), "Exit");
    main.SetActive(true);
    EXPECT_EQ(GlobalTranslate("Cancel"), "Cancelar");
    EXPECT_EQ(GlobalTranslate("Exit"), "Sair");  // falls back to another active dictionary
    EXPECT_EQ(TranslateText("Cancel"), "Cancelar");
    SetCurrentDictionary(nullptr);
    EXPECT_EQ(TranslateText("Cancel"), "Cancel");
}

TEST(Dictionary, QtBuiltInTextsComeFromTheFirstDictionary) {
    const auto all = TKelDictionaries::All();
    // The Qt translator uses the first registered dictionary, so any leftover dictionary would
    // change which one answers.
    ASSERT_TRUE(all.empty()) << "another test left a dictionary behind";
    TKelDictionary d;
    d.setLanguage("PT-PT");
    d.loadFromText(kCancel);
    DictionaryQtTranslator translator;
    EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), "Cancelar");
    // An empty result tells Qt to use its built-in text.
    EXPECT_EQ(translator.translate("QPlatformTheme", "Apply"), "");  // no entry: Qt keeps its own text
}

TEST(Dictionary, TranslateTextFromManyThreadsAtOnce) {
    TKelDictionary d;
    d.setLanguage("PT-PT");
    d.loadFromText(kCancel);
    d.SetActive(true);
    SetCurrentDictionary(&d);
    std::atomic<int> wrong{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            // Both a hit and a miss are checked, so the fallback path is also exercised
            // concurrently.
            if (TranslateText("Cancel") != "Cancelar" || TranslateText("Other") != "Other")
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    // Four workers plus the main thread make five concurrent translators.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work);
    work();  // the main thread translates too
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    SetCurrentDictionary(nullptr);
}

class MainDictionaryTest : public DataModuleTest {};

TEST_F(MainDictionaryTest, StartUpLoadsTheDictionaryBesideTheProgramInTheStoredLanguage) {
    writeFile(homePath("vandrelix.dic"), kCancel);
    // Stores the language the station reads at start-up, so the loaded dictionary translates to
    // Portuguese.
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    startDataModule();
    EXPECT_TRUE(station->MainDictionary.Active());
    EXPECT_EQ(station->MainDictionary.FileName(), homePath("vandrelix.dic"));
    EXPECT_EQ(TranslateText("Cancel"), "Cancelar");
    stopDataModule();
    // Stopping the module removes its dictionary, and lookups fall back to the native text.
    EXPECT_EQ(TranslateText("Cancel"), "Cancel");  // the dictionary went with the module
}

TEST_F(MainDictionaryTest, DefaultLanguageFollowsTheSystemLocale) {
    const QString language = Station::DefaultLanguage();
    const QLocale system = QLocale::system();
    // The default is pt-PT only for Portuguese in Portugal; any other system locale gives en-GB.
    const bool portugal = system.language() == QLocale::Portuguese && system.territory() == QLocale::Portugal;
    EXPECT_EQ(language, portugal ? "pt-PT" : "en-GB");
}

TEST_F(MainDictionaryTest, BrokenDictionaryIsReportedAndStartUpGoesOn) {
    const struct {
        const char* name;
        QByteArray file;
        const char* error;
    } cases[] = {{"unmatched_close", "<DICTIONARY><E></X></DICTIONARY>", "Expected </E>"},
                 {"nested_100000_levels", NestedDictionary(100000), "Invalid dictionary file!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(homePath("vandrelix.dic"), c.file);
        RecordingWindow window;
        startDataModule();
        ASSERT_EQ(window.boxes.size(), 1u);
        // The box text joins the fixed heading and the loader's reason with "\n\r".
        EXPECT_EQ(window.boxes[0].text, QString("Error loading application dictionary file.\n\r") + c.error);
        EXPECT_EQ(window.boxes[0].caption, "Error");
        // A bad dictionary doesn't stop start-up: the database still connects and texts stay
        // native.
        EXPECT_TRUE(dm->isDatabaseConnected());
        EXPECT_EQ(TranslateText("Cancel"), "Cancel");
        stopDataModule();
    }
}

// A FIFO under the dictionary's name would hold the start-up (and a stop request) for ever, and a huge file
// would fill memory: each is refused before anything is read, said, and the station starts in English.
TEST_F(MainDictionaryTest, ForeignDictionaryFileIsRefusedAndStartUpGoesOn) {
    const QString path = homePath("vandrelix.dic");
    const struct {
        const char* name;
        bool fifo;
        QString reason;
    } cases[] = {{"fifo", true, "not a regular file"},
                 {"oversized", false, QString("larger than %1 bytes").arg(kDictionaryMaxBytes)}};
    // Stores a language so start-up really tries to load the file, rather than skipping it for the
    // native language.
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fifo) {
            ASSERT_NO_FATAL_FAILURE(makeFifo(path));
        } else {
            QFile::remove(path);
            ASSERT_NO_FATAL_FAILURE(writeFile(path, kCancel));
            // A sparse file one byte over the limit has that size without writing it, so the size
            // check alone must refuse it.
            ASSERT_NO_FATAL_FAILURE(makeSparseFile(path, kDictionaryMaxBytes + 1));
        }
        for (const bool withWindow : {true, false}) {
            SCOPED_TRACE(withWindow ? "box" : "message log");
            std::optional<RecordingWindow> window;
            if (withWindow)
                window.emplace();
            // Only log entries added by this start-up are searched, so warnings from earlier runs
            // can't satisfy the check.
            const auto before = MessageLog::instance().history().size();
            startDataModule();
            const QString said = QString("Error loading application dictionary file.\n\rCannot read %1: %2")
                                     .arg(path, c.reason);
            if (withWindow) {
                ASSERT_EQ(window->boxes.size(), 1u);
                EXPECT_EQ(window->boxes[0].text, said);
            } else {
                const auto history = MessageLog::instance().history();
                EXPECT_TRUE(
                    std::any_of(history.begin() + qsizetype(before), history.end(),
                                [&](const auto& e) { return e.kind == mkWarning && e.text == said; }));
            }
            EXPECT_TRUE(dm->isDatabaseConnected());
            EXPECT_EQ(TranslateText("Cancel"), "Cancel");
            stopDataModule();
        }
    }
}

}  // namespace
