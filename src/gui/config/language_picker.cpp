/*
 * Shows a dialog listing a dictionary's languages and returns the identifier the user picks.
 * PickLanguage clears the file's ChosenLanguage, builds the dialog, fills the list and runs it
 * modally. OK or a double click stores the dictionary's name for the selected row in
 * ChosenLanguage before accepting. PickLanguage then returns that name, or the dictionary's
 * current language when the dialog is cancelled or nothing was stored. LanguageDisplayName gives
 * each row its visible text.
 */
#include "gui/config/language_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/foundation/show_help.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "gui/common/dialog_button.h"
#include "gui/common/translator.h"

namespace {
// The identifier chosen at the last opening; emptied at every opening.
QString ChosenLanguage;
}  // namespace

QString LanguageDisplayName(const TKelTranslator* translator, const QString& identifier) {
    const QString translated = TranslateString(translator, identifier);
    // A translation that differs from the identifier wins; otherwise the name comes from the
    // system's locale data.
    if (translated != identifier)
        return translated;
    // Dictionary tags are written "PT-PT"; the system reads "pt_PT".
    const QStringList parts = identifier.split('-');
    QString name = parts.value(0).toLower();
    if (parts.size() > 1)
        name += '_' + parts.value(1).toUpper();
    // For "PT-PT" the locale name is "pt_PT", its language code "pt" matches the first part, and
    // the result is "Portuguese (Portugal)".
    const QLocale locale(name);
    // A tag the system does not know, or one it reads as a different language, is returned as
    // written.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage ||
        QLocale::languageToCode(locale.language()) != parts.value(0).toLower()) {
        return identifier;
    }
    QString shown = QLocale::languageToString(locale.language());
    if (parts.size() > 1)
        shown += " (" + QLocale::territoryToString(locale.territory()) + ")";
    return shown;
}

TPickLanguageFRM::TPickLanguageFRM(TKelDictionary& dictionary, QWidget* parent)
    : QDialog(parent), dictionary_(dictionary) {
    setObjectName("PickLanguageFRM");
    setWindowTitle(TranslatableText("Select a language"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setMinimumSize(265, 137);
    Label1 = new QLabel(TranslatableText("Available languages:"), this);
    Label1->setObjectName("Label1");
    Label1->setBuddy(ListBox);
    outer->addWidget(Label1);
    outer->addWidget(ListBox, 1);

    BTNHelp = DialogButton(this, "BTNHelp", TranslatableText("&Help"));
    BTNCancel = DialogButton(this, "BTNCancel", TranslatableText("&Cancel"));
    BTNOk = DialogButton(this, "BTNOk", TranslatableText("&OK"));
    BTNOk->setDefault(true);  // Enter
    outer->addLayout(DialogButtonRow({BTNHelp}, {BTNCancel, BTNOk}));
    // The dialog takes the size its layout asks for and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(BTNHelp, &QPushButton::clicked, this, &TPickLanguageFRM::BTNHelpClick);
    connect(BTNCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTNOk, &QPushButton::clicked, this, &TPickLanguageFRM::BTNOkClick);
    connect(ListBox, &QListWidget::itemDoubleClicked, this, &TPickLanguageFRM::ListBoxDblClick);

    Translator = TranslateDialog(this, &dictionary);
}

void TPickLanguageFRM::fillLanguages() {
    ListBox->clear();
    const QStringList languages = dictionary_.GetLanguages();
    ListBox->addItems(languages);
    // Tags are compared without regard to case, as the dictionary compares them ("pt-PT" is "PT-PT").
    int current = -1;
    // The first case-insensitive match is kept, and the loop stops there.
    for (int i = 0; i < languages.size() && current < 0; ++i) {
        if (languages[i].compare(dictionary_.Language(), Qt::CaseInsensitive) == 0)
            current = i;
    }
    // With no match the first row is selected. An empty list leaves no row selected, so OK then
    // stores nothing.
    if (!languages.isEmpty())
        ListBox->setCurrentRow(current >= 0 ? current : 0);
    // Shown in the language in use; the positions, and so the selection, stay.
    for (int i = 0; i < ListBox->count(); ++i)
        ListBox->item(i)->setText(LanguageDisplayName(Translator, languages[i]));
}

void TPickLanguageFRM::BTNOkClick() {
    // currentRow is -1 when nothing is selected; ChosenLanguage then stays empty and PickLanguage
    // falls back to the current language.
    const int row = ListBox->currentRow();
    // The list is the dictionary's without its first entry, "Native".
    if (row >= 0)
        ChosenLanguage = dictionary_.GetLanguageName(row + 1);
    accept();
}

void TPickLanguageFRM::ListBoxDblClick() {
    BTNOkClick();
}

void TPickLanguageFRM::BTNHelpClick() {
    ShowHelp("/language.htm");
}

QString PickLanguage(TKelDictionary& dictionary, QWidget* parent) {
    // Cleared first so that a choice from an earlier opening is not returned after a cancel.
    ChosenLanguage.clear();
    TPickLanguageFRM form(dictionary, parent);
    form.fillLanguages();
    if (form.exec() == QDialog::Accepted && !ChosenLanguage.isEmpty())
        return ChosenLanguage;
    return dictionary.Language();
}
