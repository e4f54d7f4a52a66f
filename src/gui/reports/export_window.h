#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <memory>

#include "core/reports/data_export.h"

class BackgroundJob;
class ExportProgressRelay;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class TKelDictionary;
class TKelTranslator;

// The export window: a range of days written as per-day text files into the export folder. Opened
// modally from the main window; it only renders and forwards, the export itself runs in core, on a worker
// with a connection of its own. While it runs, Cancel takes the place of Export; at its end a summary
// tells how many files went where, with a button that opens the folder.
class TExportFRM : public QDialog, public ExportProgress {
    Q_OBJECT
  public:
    // databasePath: the readings database the export reads, on a connection of its own.
    TExportFRM(const QString& databasePath, TKelDictionary* dictionary, QWidget* parent = nullptr);
    ~TExportFRM() override;

    void FormShow();
    void FormClose();
    void BTN_ExportClick();
    void BTNExitClick();
    void BTNHelpClick();
    void TimerPGTimer();
    // Starts the export on the worker; its end arrives through the event queue.
    void RunExport();
    bool exportRunning() const;
    void BTN_CancelClick();
    void BTN_OpenFolderClick();

    void SetProgress(const QString& text, int position) override;
    void SetProgressRange(int position, int max, int min) override;

    QDateEdit* DTP_DataIni = nullptr;
    QDateEdit* DTP_DataEnd = nullptr;
    QLabel* LDesc = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* BTN_Help = nullptr;
    QPushButton* BTN_Export = nullptr;
    QPushButton* BTNExit = nullptr;
    QPushButton* BTN_Cancel = nullptr;
    QLabel* LSummary = nullptr;
    QPushButton* BTN_OpenFolder = nullptr;
    QTimer TimerPG;
    TKelTranslator* Translator = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void exportEnded(const ExportResult& result);
    void showRunning(bool running);

    QString databasePath_;
    QString exportedDir_;
    BackgroundJob* job_ = nullptr;
    std::shared_ptr<ExportProgressRelay> relay_;
    QTimer relayTimer_;
    int minimum_ = 0;
    int maximum_ = 100;
    bool shown_ = false;
};
