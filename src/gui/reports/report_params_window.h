#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <utility>

#include "core/reports/report_inputs.h"
#include "gui/reports/report_preview.h"

class BackgroundJob;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTableView;
class SensorsParamsModel;
class TKelTranslator;
struct ReportDocument;
struct ScreenReport;
class WorkProgressDialog;

// Shows a laid-out report to the user (the preview, by default) and returns when that is done.
using ReportPresenter = std::function<void(const ReportDocument& document, qint32 reportKind)>;

// The report parameters dialog: the date range, the sensors and the measures of a log (1), graph (2) or
// values (3) report, the date range alone of the audit trail (5). OK remembers the choices and builds the
// report on a worker, with a progress dialog whose Cancel stops it (the parameters stay open); once
// built, the report is shown on screen. Cancel keeps nothing.
class TRepParamsFRM : public QDialog {
    Q_OBJECT
  public:
    explicit TRepParamsFRM(ReportInputs inputs, QWidget* parent = nullptr,
                           ReportPresenter present = ShowReportPreview);
    ~TRepParamsFRM() override;

    // Kind 1 chooses several measures in the check list; kinds 2 and 3 one in the combo box.
    void SetMeasureChooser(int kind);

    void LoadParamValues();
    void LoadSensors();
    void SaveParamValues();
    // The chosen sensor ids in table order and the chosen measure codes, each joined by ",".
    std::pair<QString, QString> BuildSelectionLists() const;
    enum class MarkMode { All, None, Invert };
    void MarkSensors(MarkMode mode);

    void StoresSelTodasClick() { MarkSensors(MarkMode::All); }
    void StoresSelNenhumaClick() { MarkSensors(MarkMode::None); }
    void StoresSelInverterClick() { MarkSensors(MarkMode::Invert); }
    void BTNOkClick();
    void BTNCancelClick();
    void BTNHelpClick();
    // A report is being built.
    bool reportRunning() const;
    // The progress dialog of the report being built, else nullptr.
    WorkProgressDialog* reportProgress() const { return progress_; }

    int ParamsReportKind = 0;
    QString ParamsReportName;

    QLabel* AuditHint = nullptr;
    QLabel* SensorsLabel = nullptr;
    QLabel* MeasuresLabel = nullptr;
    QDateEdit* DTP_DataIni = nullptr;
    QDateEdit* DTP_DataFim = nullptr;
    QTableView* GridRepSensors = nullptr;
    SensorsParamsModel* TableSensorsParams = nullptr;
    QMenu* PMSensorList = nullptr;
    QListWidget* CLB_Measures = nullptr;
    QComboBox* CB_Measures = nullptr;
    QPushButton* BTNHelp = nullptr;
    QPushButton* BTNCancel = nullptr;
    QPushButton* BTNOk = nullptr;
    TKelTranslator* Translator = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void FormShow();
    void FormClose();
    void reportBuilt(ScreenReport& report);

    ReportInputs inputs_;
    ReportPresenter present_;
    bool shown_ = false;
    bool tableOpen_ = false;
    BackgroundJob* job_ = nullptr;
    WorkProgressDialog* progress_ = nullptr;
};

// Opens the dialog for report 1, 2, 3 or 5 (any other kind does nothing) and returns when it is closed.
void ShowReportParams(int kind, const ReportInputs& inputs, QWidget* parent = nullptr);
