/*
 * Tests TKelTranslator against a small PT-PT dictionary that the fixture builds as dictionary XML
 * text. The tests cover which widget texts TranslateForm replaces, how setSettings rules select by
 * class, object name and property, and what a second pass does. The dictionary maps "Ligar" to
 * "Conectar", so a second pass that looked up its own output would show up as a changed text.
 * TearDown clears the process-wide current dictionary, which points at the fixture's dictionary
 * once TranslateForm has run, so no later test sees a destroyed one.
 */
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <memory>

#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "gui/common/translator.h"
#include "support/qt_printers.h"

namespace {

class TranslatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dictionary.setLanguage("PT-PT");
        QString file = "<DICTIONARY>";
        // Each pair becomes one entry element, with the native text in %1 and its PT-PT
        // translation in %2; the closing tag is added only after the loop.
        for (const auto& [native, pt] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"Connect", "Ligar"},
                 {"Connect to the transceiver", "Ligar ao transcetor"},
                 {"BTN_Connect", "BTN_Ligar"},
                 {"Temperature", "Temperatura"},
                 {"Light", "Luminosidade"},
                 {"Humidity", "Humidade"},
                 {"Sensor ID", "ID do sensor"},
                 {"Typed text", "Texto escrito"},
                 {"Edit Sensor", "Editar sensor"},
                 {"Ligar", "Conectar"}}) {
            file += QString("<E><NATIVE>%1</NATIVE><TRANS><PT-PT>%2</PT-PT></TRANS></E>").arg(native, pt);
        }
        dictionary.loadFromText(file + "</DICTIONARY>");
        translator.setDictionary(&dictionary);
    }
    void TearDown() override { SetCurrentDictionary(nullptr); }

    TKelDictionary dictionary;
    TKelTranslator translator;
};

// "BTN_Connect" has its own entry in the dictionary, so an unchanged object name shows that names
// are never looked up, while the title, caption and tool tip are.
TEST_F(TranslatorTest, CaptionAndHintAreTranslatedNotTheName) {
    QWidget form;
    form.setWindowTitle("Edit Sensor");
    auto* button = new QPushButton("Connect", &form);
    button->setObjectName("BTN_Connect");
    button->setToolTip("Connect to the transceiver");
    translator.TranslateForm(&form);
    EXPECT_EQ(form.windowTitle(), "Editar sensor");
    EXPECT_EQ(button->text(), "Ligar");
    EXPECT_EQ(button->toolTip(), "Ligar ao transcetor");
    EXPECT_EQ(button->objectName(), "BTN_Connect");
    EXPECT_EQ(CurrentDictionary(), &dictionary);
}

TEST_F(TranslatorTest, ExclusionBeforeInclusionKeepsEditBoxes) {
    // A flag of 1 excludes and 0 includes: the QLineEdit rule keeps typed text out of the
    // catch-all Text rule, so the edit box stays English while the label with the same text is
    // translated. Once settings are given, a property with no rule, here Hint, is left alone,
    // although it is translated when no settings are set.
    translator.setSettings({"QLineEdit;Text;1;", ";Text;0;"});
    QWidget form;
    auto* edit = new QLineEdit("Typed text", &form);
    auto* label = new QLabel("Typed text", &form);
    auto* button = new QPushButton("Connect", &form);
    button->setToolTip("Connect to the transceiver");
    translator.TranslateForm(&form);
    EXPECT_EQ(edit->text(), "Typed text");
    EXPECT_EQ(label->text(), "Texto escrito");
    EXPECT_EQ(button->text(), "Ligar");
    EXPECT_EQ(button->toolTip(), "Connect to the transceiver");  // no Hint rule any more
}

TEST_F(TranslatorTest, RuleNamingAnObjectExcludesOnlyThatObject) {
    // The first field matches the object name, not the class, so only the named button is excluded
    // and the other button with the same caption is still translated.
    translator.setSettings({"BTN_Keep;Caption;1;", ";Caption;0;"});
    QWidget form;
    auto* keep = new QPushButton("Connect", &form);
    keep->setObjectName("BTN_Keep");
    auto* other = new QPushButton("Connect", &form);
    translator.TranslateForm(&form);
    EXPECT_EQ(keep->text(), "Connect");
    EXPECT_EQ(other->text(), "Ligar");
}

TEST_F(TranslatorTest, ComboItemsAreTranslatedAndTheSelectionStays) {
    translator.setSettings({";Items;0;"});
    QWidget form;
    auto* combo = new QComboBox(&form);
    combo->addItems({"Temperature", "Light", "Humidity"});
    // Index 1 is selected before the pass, which shows that replacing the item texts keeps the
    // selection and that currentText then returns the new text.
    combo->setCurrentIndex(1);
    translator.TranslateForm(&form);
    EXPECT_EQ(combo->itemText(0), "Temperatura");
    EXPECT_EQ(combo->itemText(2), "Humidade");
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->currentText(), "Luminosidade");
}

TEST_F(TranslatorTest, GridColumnCaptionsAreTranslated) {
    translator.setSettings({"QTableView;Columns;0;"});
    QWidget form;
    auto* grid = new QTableView(&form);
    // Column captions are the model's horizontal header data, so the translation is read back from
    // the model and not from the view.
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"Sensor ID", "Temperature"});
    grid->setModel(&model);
    translator.TranslateForm(&form);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "ID do sensor");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Temperatura");
}

// No setSettings call here: tab captions are translated without any rules.
TEST_F(TranslatorTest, PageCaptionsAreTranslatedOnce) {
    QWidget form;
    auto* pages = new QTabWidget(&form);
    pages->addTab(new QWidget, "Temperature");
    pages->addTab(new QWidget, "Connect");
    translator.TranslateForm(&form);
    translator.TranslateForm(&form);
    EXPECT_EQ(pages->tabText(0), "Temperatura");
    EXPECT_EQ(pages->tabText(1), "Ligar");  // not "Conectar": its own output is not looked up again
}

TEST_F(TranslatorTest, TranslatingTwiceChangesNothingMore) {
    // "Ligar" is itself a native text of this dictionary: a second pass would turn it into "Conectar" if
    // it translated its own output.
    ASSERT_EQ(dictionary.Translate("Ligar"), "Conectar");
    translator.setSettings({";Caption;0;", ";Items;0;", "QTableView;Columns;0;"});
    QWidget form;
    auto* button = new QPushButton("Connect", &form);
    auto* combo = new QComboBox(&form);
    combo->addItems({"Light", "Connect"});
    auto* grid = new QTableView(&form);
    QStandardItemModel model(0, 1);
    model.setHorizontalHeaderLabels({"Connect"});
    grid->setModel(&model);
    // Collects the three places that hold "Connect" (caption, second combo item and column
    // header), so one comparison covers all of them after each pass.
    auto texts = [&] {
        return QStringList{button->text(), combo->itemText(1),
                           model.headerData(0, Qt::Horizontal).toString()};
    };

    translator.TranslateForm(&form);
    EXPECT_EQ(texts(), QStringList({"Ligar", "Ligar", "Ligar"}));
    translator.TranslateForm(&form);
    EXPECT_EQ(texts(), QStringList({"Ligar", "Ligar", "Ligar"}));
    // An item whose translation is not itself a native text also stays as it is after the second
    // pass.
    EXPECT_EQ(combo->itemText(0), "Luminosidade");

    // A text the program puts back in English is translated again.
    button->setText("Connect");
    // The translator tells its own output apart from a text set later on the same widget, so the
    // new English caption is translated.
    translator.TranslateForm(&form);
    EXPECT_EQ(button->text(), "Ligar");
}

// Windows come and go on request while the dictionary they were given may already be gone.
TEST(TranslatorLifetime, OutlivesItsDictionary) {
    TKelTranslator translator;
    QWidget form;
    form.setWindowTitle("Edit Sensor");
    auto* button = new QPushButton("Connect", &form);
    auto dictionary = std::make_unique<TKelDictionary>();
    dictionary->setLanguage("PT-PT");
    dictionary->loadFromText(
        "<DICTIONARY><E><NATIVE>Connect</NATIVE><TRANS><PT-PT>Ligar</PT-PT></TRANS></E></DICTIONARY>");
    // The translator is given a raw pointer while the unique_ptr keeps ownership, so the reset
    // below destroys the dictionary behind the translator's back.
    translator.setDictionary(dictionary.get());
    ASSERT_EQ(TranslateString(&translator, "Connect"), "Ligar");

    dictionary.reset();

    // After the reset, Dictionary() reports null instead of a dangling pointer, TranslateForm
    // leaves every text as it is, and the current dictionary is null as well.
    EXPECT_EQ(translator.Dictionary(), nullptr);
    translator.TranslateForm(&form);
    EXPECT_EQ(button->text(), "Connect");
    EXPECT_EQ(form.windowTitle(), "Edit Sensor");
    EXPECT_EQ(TranslateString(&translator, "Connect"), "Connect");
    EXPECT_EQ(CurrentDictionary(), nullptr);
}

TEST_F(TranslatorTest, SettingLinesAreParsedLeniently) {
    // The four lines are one with no flag, an empty one, one whose flag is not a number, and an
    // exclusion of every Caption.
    translator.setSettings({"QPushButton;Caption", "", ";Hint;x;", ";Caption;1;"});
    EXPECT_TRUE(translator.Selected("QPushButton", "", "Caption") == false);  // the later exclusion wins
    EXPECT_TRUE(translator.Selected("QLabel", "L", "Hint"));                  // a flag that is no number is 0
    EXPECT_FALSE(translator.Selected("QLabel", "L", "Items"));
    // Rules decide only which widget properties are translated; TranslateString still uses the
    // dictionary, and with a null translator it returns the text unchanged.
    EXPECT_EQ(TranslateString(&translator, "Connect"), "Ligar");
    EXPECT_EQ(TranslateString(nullptr, "Connect"), "Connect");
}

}  // namespace
