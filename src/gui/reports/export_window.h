#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include "core/reports/data_export.h"

class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class TKelDictionary;
class TKelTranslator;

// The export window: a range of days written as per-day text files into the export folder. Opened
// modally from the main window; it only renders and forwards, the export itself runs in core.
class TExportFRM : public QDialog, public ExportProgress {
    Q_OBJECT
  public:
    // databasePath: the readings database the export reads, on a connection of its own.
    TExportFRM(const QString& databasePath, TKelDictionary* dictionary, QWidget* parent = nullptr);

    void FormShow();
    void FormClose();
    void BTN_ExportClick();
    void BTNExitClick();
    void BTNHelpClick();
    void TimerPGTimer();
    void RunExport();

    void SetProgress(const QString& text, int position) override;
    void SetProgressRange(int position, int max, int min) override;

    QDateEdit* DTP_DataIni = nullptr;
    QDateEdit* DTP_DataEnd = nullptr;
    QLabel* LDesc = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* BTN_Help = nullptr;
    QPushButton* BTN_Export = nullptr;
    QPushButton* BTNExit = nullptr;
    QTimer TimerPG;
    TKelTranslator* Translator = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    QString databasePath_;
    int minimum_ = 0;
    int maximum_ = 100;
    bool shown_ = false;
};
