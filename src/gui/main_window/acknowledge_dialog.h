#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TKelDictionary;
class TKelTranslator;

// Asks who acknowledges an alarm (the logged-in user, editable) and an optional comment. Renders and
// returns the answer; the caller stores it.
class AcknowledgeDialog : public QDialog {
    Q_OBJECT
  public:
    AcknowledgeDialog(const QString& alarmText, TKelDictionary* dictionary, QWidget* parent = nullptr);

    QString user() const;
    QString comment() const;

    QLabel* LAlarm = nullptr;
    QLineEdit* EUser = nullptr;
    QLineEdit* EComment = nullptr;
    QPushButton* BTNCancel = nullptr;
    QPushButton* BTNOk = nullptr;
    TKelTranslator* Translator = nullptr;

  private:
    void BTNOkClick();
};
