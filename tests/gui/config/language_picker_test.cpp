/*
 * Checks the language picker and a language change from end to end. The picker tests build a
 * three-language dictionary in memory and script the picker form through WhenOpen before the call
 * that shows it. They then compare the listed names, the preselected row and the tag returned. The
 * change tests copy the shipped dictionary into the temporary home and drive the main window's
 * language action. They read the ini file to see that only a different language is stored, and
 * that it takes effect only when a fresh station and window are built.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

#include "core/foundation/paths.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "core/station/station.h"
#include "gui/common/translator.h"
#include "gui/config/config_dialog.h"
#include "gui/config/language_picker.h"
#include "gui/main_window/main_window.h"
#include "support/find_child.h"
#include "support/recording_window.h"
#include "support/temp_home.h"
#include "support/when_open.h"

namespace {

// Collects the item texts in row order, so a whole list compares in one assertion.
QStringList ItemTexts(const QListWidget& list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

class LanguagePickerTest : public TempHomeTest {
  protected:
    void TearDown() override {
        // Clears the process-wide current dictionary before the base teardown, so no later test
        // starts with one set.
        SetCurrentDictionary(nullptr);
        TempHomeTest::TearDown();
    }

    // Three languages; the language names are translated into Portuguese only.
    void load(TKelDictionary& dictionary, const QString& language) {
        // The language set here is the one the picker treats as current, as each case's
        // preselected row shows.
        dictionary.setLanguage(language);
        QString file = "<?xml version=\"1.0\"?><DICTIONARY>";
        // Each entry's PT-PT text is a Portuguese name, while EN-GB and FR-FR repeat the native
        // text. With EN-GB current, or a language the dictionary lacks, the picker lists the
        // system's English names instead, as the english list expects.
        for (const auto& [native, pt] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"PT-PT", "Português (Portugal)"},
                 {"EN-GB", "Inglês (Reino Unido)"},
                 {"FR-FR", "Francês (França)"},
                 {"Available languages:", "Idiomas disponíveis:"}}) {
            file += QString(
                        "<E><NATIVE>%1</NATIVE><TRANS><PT-PT>%2</PT-PT><EN-GB>%1</EN-GB><FR-FR>%1</FR-FR>"
                        "</TRANS></E>")
                        .arg(native, pt);
        }
        dictionary.loadFromText(file + "</DICTIONARY>");
    }
};

TEST_F(LanguagePickerTest, OffersTheDictionaryLanguagesNamedInTheLanguageInUse) {
    const QStringList portuguese{"Português (Portugal)", "Inglês (Reino Unido)", "Francês (França)"};
    const QStringList english{"Portuguese (Portugal)", "English (United Kingdom)", "French (France)"};
    enum class Act { Ok, DoubleClick, Cancel };
    // Case trace: "pt-PT" matches PT-PT regardless of case and preselects row 0. "DE-DE" is not in
    // the dictionary, so row 0 is preselected and the names fall back to English. Cancel returns
    // the current string exactly as passed, lower case included.
    const struct {
        const char* name;
        const char* current;
        QStringList shown;
        int preselected;
        int pick;
        Act act;
        const char* result;
    } cases[] = {
        {"current_preselected_any_case", "pt-PT", portuguese, 0, 2, Act::Ok, "FR-FR"},
        {"double_click_chooses", "EN-GB", english, 1, 0, Act::DoubleClick, "PT-PT"},
        {"unknown_current_first_item", "DE-DE", english, 0, 1, Act::Ok, "EN-GB"},
        {"cancel_keeps_current", "pt-PT", portuguese, 0, 1, Act::Cancel, "pt-PT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKelDictionary dictionary;
        load(dictionary, c.current);
        // Slot 0 holds the native text, not a language. The three rows are PT-PT, EN-GB and FR-FR
        // in that order, so row 2 gives FR-FR.
        ASSERT_EQ(dictionary.GetLanguageName(0), "Native");
        // The handler is registered before PickLanguage opens the form. It checks the list and the
        // preselection, moves the selection, and closes the form in one of three ways.
        WhenOpen<TPickLanguageFRM>([&c](TPickLanguageFRM& form) {
            EXPECT_EQ(ItemTexts(*form.ListBox), c.shown);
            EXPECT_EQ(form.ListBox->currentRow(), c.preselected);
            form.ListBox->setCurrentRow(c.pick);
            if (c.act == Act::Ok)
                form.BTNOk->click();
            else if (c.act == Act::DoubleClick)
                emit form.ListBox->itemDoubleClicked(form.ListBox->item(c.pick));
            else
                form.BTNCancel->click();
        });
        // The result is the chosen row's tag, or the current string unchanged when the form is
        // cancelled.
        EXPECT_EQ(PickLanguage(dictionary), c.result);
    }
}

TEST_F(LanguagePickerTest, NamesWithoutATranslationFallBackToTheSystemsNameOrTheTag) {
    // Without a dictionary, a known tag gets the system's English name, a bare language code gives
    // the language alone, and anything unrecognised comes back as it was passed.
    EXPECT_EQ(LanguageDisplayName(nullptr, "PT-PT"), "Portuguese (Portugal)");
    EXPECT_EQ(LanguageDisplayName(nullptr, "DE"), "German");
    EXPECT_EQ(LanguageDisplayName(nullptr, "XQ-ZZ"), "XQ-ZZ");
    EXPECT_EQ(LanguageDisplayName(nullptr, "Klingon"), "Klingon");
}

// The station and the main window on the shipped dictionary, as an installation runs them.
class LanguageChangeTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(homePath("vandrelix.dic"));
        ASSERT_TRUE(QFile::copy(SHIPPED_DICTIONARY, homePath("vandrelix.dic")));
    }

    QByteArray iniContent() const { return readFile(IniFilePath()); }

    // Opens Definitions > Language and picks the given tag with OK, or cancels when it is empty.
    static void ChooseLanguage(TMainFRM& window, const QString& tag) {
        // Rows are found by the tag's position in GetLanguages, which relies on the picker listing
        // languages in that same order.
        const QStringList languages =
            Child<TKelTranslator>(window, "Translator").Dictionary()->GetLanguages();
        WhenOpen<TPickLanguageFRM>([tag, languages](TPickLanguageFRM& form) {
            if (tag.isEmpty()) {
                form.BTNCancel->click();
                return;
            }
            const int row = languages.indexOf(tag);
            ASSERT_GE(row, 0) << tag.toStdString();
            form.ListBox->setCurrentRow(row);
            form.BTNOk->click();
        });
        window.findChild<QAction*>("Lingua1")->trigger();
    }
};

TEST_F(LanguageChangeTest, OnlyAnotherLanguageIsStoredAndItSpeaksFromTheNextStart) {
    // The language a first start takes for an English system, written the way the default is.
    WriteSetting(kLanguageIndex, "en-GB");
    {
        Station station;
        TMainFRM window(&station);
        RecordingWindow boxes;  // answers the warning in the window's place
        auto* definitions = window.findChild<QToolButton*>("Definitions1Button");
        ASSERT_NE(definitions, nullptr);
        ASSERT_EQ(definitions->text(), "Definitions");

        // Snapshot of the ini file. Cancelling, and re-choosing the language already in use
        // (stored as en-GB, differing only in case), must leave the file byte for byte the same
        // and show no box.
        const QByteArray before = iniContent();
        ChooseLanguage(window, "");
        ChooseLanguage(window, "EN-GB");
        EXPECT_EQ(iniContent(), before);
        EXPECT_TRUE(boxes.boxes.empty());

        // A different language raises exactly one warning and writes the tag, a changed flag and
        // the code under LANGUAGE.
        ChooseLanguage(window, "PT-PT");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "Atention");
        EXPECT_EQ(boxes.boxes[0].text, "Changes will only take effect after restart of the application.");
        EXPECT_EQ(boxes.boxes[0].flags & MessageBox::IconMask, MessageBox::IconWarning);
        EXPECT_EQ(boxes.boxes[0].flags & MessageBox::ButtonMask, MessageBox::Ok);
        EXPECT_EQ(ReadIniValue(skString, "LANGUAGE", "LANGINDEX").toString(), "PT-PT");
        EXPECT_EQ(ReadIniValue(skString, "LANGUAGE", "CHANGED").toString(), "1");
        EXPECT_EQ(ReadIniValue(skString, "LANGUAGE", "CODE").toString(), "PT-PT");
        // The running program keeps its language.
        EXPECT_EQ(definitions->text(), "Definitions");
        EXPECT_EQ(TranslateText("Configurations"), "Configurations");
    }

    // The earlier station and window were destroyed at the closing brace, so these new ones read
    // the stored setting as a fresh start would.
    Station station;
    TMainFRM window(&station);
    EXPECT_EQ(window.findChild<QToolButton*>("Definitions1Button")->text(), "Definições");
    TConfigFRM config(Child<TKelTranslator>(window, "Translator").Dictionary(), &window);
    EXPECT_EQ(config.windowTitle(), "Configurações");
    EXPECT_EQ(config.PC_Config->tabText(0), "Temas");
    EXPECT_EQ(config.CB_SendSMS->text(), "Enviar avisos por SMS");
    // The picker now runs in Portuguese: its title and names are translated, the shipped
    // dictionary lists two languages, and the stored PT-PT is preselected.
    TPickLanguageFRM picker(*Child<TKelTranslator>(window, "Translator").Dictionary(), &window);
    picker.fillLanguages();
    EXPECT_EQ(picker.windowTitle(), "Selecione um idioma");
    EXPECT_EQ(ItemTexts(*picker.ListBox), QStringList({"Português (Portugal)", "Inglês (Reino Unido)"}));
    EXPECT_EQ(picker.ListBox->currentRow(), 0);
}

}  // namespace
