#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;
class TKelDictionary;
class TKelTranslator;

// The language picker: the languages of a dictionary, named in the language in use. The choice applies
// from the next start.
class TPickLanguageFRM : public QDialog {
    Q_OBJECT
  public:
    explicit TPickLanguageFRM(TKelDictionary& dictionary, QWidget* parent = nullptr);

    // Fills the list with the dictionary's languages and selects the one in use (else the first).
    void fillLanguages();

    void BTNOkClick();
    void ListBoxDblClick();
    void BTNHelpClick();

    QLabel* Label1 = nullptr;
    QListWidget* ListBox = nullptr;
    QPushButton* BTNHelp = nullptr;
    QPushButton* BTNCancel = nullptr;
    QPushButton* BTNOk = nullptr;
    TKelTranslator* Translator = nullptr;

  private:
    TKelDictionary& dictionary_;
};

// Shows the picker for a dictionary and returns the chosen language identifier, or the dictionary's
// current language when the user cancels.
QString PickLanguage(TKelDictionary& dictionary, QWidget* parent = nullptr);

// How the picker names a language identifier: its translation; where the dictionary has none, the
// language's own name as the system knows it in English, else the identifier itself.
QString LanguageDisplayName(const TKelTranslator* translator, const QString& identifier);
