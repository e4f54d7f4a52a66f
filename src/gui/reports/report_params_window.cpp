/*
 * Builds the report parameters dialog in code, restores the last dates and measure choices from
 * settings on first show, fills the sensor grid from the readings database, and on OK saves the
 * choices and runs the report on a BackgroundJob. The worker gets only copies of the inputs, kind
 * and parameters. Its ScreenReport comes back through a shared_ptr to reportBuilt, which closes
 * the progress dialog and then either reports the error or hands the document to the presenter.
 * SetMeasureChooser and ParamsReportKind must be set before the dialog is shown, as
 * ShowReportParams does, because FormShow and the load and save paths branch on that kind.
 */
#include "gui/reports/report_params_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "core/foundation/background_job.h"
#include "core/foundation/busy_cursor.h"
#include "core/foundation/datetime.h"
#include "core/foundation/general_error.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "core/reports/screen_report.h"
#include "core/store/readings_connection.h"
#include "core/store/sensor_list.h"
#include "gui/common/dialog_button.h"
#include "gui/common/grid_layouts.h"
#include "gui/common/translator.h"
#include "gui/common/work_progress_dialog.h"
#include "gui/reports/report_preview.h"
#include "gui/reports/sensors_params_model.h"

namespace {

// The three measures in list order. Their indexes are the measure codes written by
// BuildSelectionLists and the digits of the log setting, so reordering them changes the meaning of
// saved settings and of the codes sent to the report.
const char* const kMeasureItems[] = {TranslatableText("Temperature"), TranslatableText("Light"),
                                     TranslatableText("Humidity")};
// Descriptions shown in the grid are cut to this many characters; for example, a 25-character
// description keeps its first 20.
constexpr int kDescriptionLength = 20;
const char* const kAuditHint =
    TranslatableText("Every change made through the program in these days: who, when, old and new value.");

// These two convert between the whole-day numbers kept in settings and the pickers' QDate values.
QDate DayOf(int dayNumber) {
    return DayNumberToDate(dayNumber);
}

int DayNumberOf(const QDate& date) {
    return WholeDay(DateFromQt(date));
}

}  // namespace

// Builds widgets and wiring only; dates, sensors and measures are loaded on first show, after the
// caller has set ParamsReportKind. Any callable matching ReportPresenter can replace the default
// preview.
TRepParamsFRM::TRepParamsFRM(ReportInputs inputs, QWidget* parent, ReportPresenter present)
    : QDialog(parent), inputs_(std::move(inputs)), present_(std::move(present)) {
    setObjectName("RepParamsFRM");
    setWindowTitle(TranslatableText("Report parameters:"));
    resize(460, 520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(10);

    auto* dates = new QGridLayout;
    dates->setHorizontalSpacing(16);
    auto* labelIni = new QLabel(TranslatableText("Initial date"), this);
    labelIni->setObjectName("LDataIni");
    auto* labelFim = new QLabel(TranslatableText("End date"), this);
    labelFim->setObjectName("LDataFim");
    DTP_DataIni = new QDateEdit(this);
    DTP_DataIni->setObjectName("DTP_DataIni");
    DTP_DataFim = new QDateEdit(this);
    DTP_DataFim->setObjectName("DTP_DataFim");
    for (QDateEdit* picker : {DTP_DataIni, DTP_DataFim}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat("dd-MM-yyyy");
        picker->setMinimumWidth(130);
    }
    dates->addWidget(labelIni, 0, 0);
    dates->addWidget(labelFim, 0, 1);
    dates->addWidget(DTP_DataIni, 1, 0);
    dates->addWidget(DTP_DataFim, 1, 1);
    // The empty third column takes the spare width, so both date pickers stay at their minimum
    // width on the left.
    dates->setColumnStretch(2, 1);
    layout->addLayout(dates);

    AuditHint = new QLabel(kAuditHint, this);
    AuditHint->setObjectName("LAuditHint");
    AuditHint->setWordWrap(true);
    AuditHint->setContentsMargins(0, 2, 0, 8);
    // Stays hidden until SetMeasureChooser is given the audit trail kind.
    AuditHint->setVisible(false);
    layout->addWidget(AuditHint);

    SensorsLabel = new QLabel(TranslatableText("Sensors"), this);
    auto* sensorsLabel = SensorsLabel;
    sensorsLabel->setObjectName("LSensors");
    layout->addWidget(sensorsLabel);
    TableSensorsParams = new SensorsParamsModel(this);
    TableSensorsParams->setObjectName("TableSensorsParams");
    GridRepSensors = new QTableView(this);
    GridRepSensors->setObjectName("GridRepSensors");
    GridRepSensors->setModel(TableSensorsParams);
    GridRepSensors->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRepSensors->setSelectionMode(QAbstractItemView::SingleSelection);
    GridRepSensors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridRepSensors->verticalHeader()->setVisible(false);
    GridRepSensors->verticalHeader()->setDefaultSectionSize(22);
    GridRepSensors->horizontalHeader()->setSectionsMovable(false);
    GridRepSensors->horizontalHeader()->setHighlightSections(false);
    GridRepSensors->horizontalHeader()->setStretchLastSection(false);
    // The id and frequency columns are only hidden from view; BuildSelectionLists still reads
    // sensorId from the records.
    GridRepSensors->setColumnHidden(SensorsParamsModel::SENSORID, true);
    GridRepSensors->setColumnHidden(SensorsParamsModel::FREQUENCY, true);
    GridRepSensors->horizontalHeader()->setSectionResizeMode(SensorsParamsModel::DESCRIPTION,
                                                             QHeaderView::Stretch);
    GridRepSensors->setColumnWidth(SensorsParamsModel::DELETED, 80);
    GridRepSensors->setColumnWidth(SensorsParamsModel::CHECKED, 80);
    GridRepSensors->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(GridRepSensors, 1);

    PMSensorList = new QMenu(this);
    PMSensorList->setObjectName("PMSensorList");
    QAction* all = PMSensorList->addAction(TranslatableText("Select All"));
    all->setObjectName("StoresSelTodas");
    QAction* none = PMSensorList->addAction(TranslatableText("Select None"));
    none->setObjectName("StoresSelNenhuma");
    QAction* invert = PMSensorList->addAction(TranslatableText("Invert Selection"));
    invert->setObjectName("StoresSelInverter");
    connect(all, &QAction::triggered, this, &TRepParamsFRM::StoresSelTodasClick);
    connect(none, &QAction::triggered, this, &TRepParamsFRM::StoresSelNenhumaClick);
    connect(invert, &QAction::triggered, this, &TRepParamsFRM::StoresSelInverterClick);
    // The signal gives the point in the table viewport's coordinates, so it is mapped from the
    // viewport to global coordinates for the popup.
    connect(GridRepSensors, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PMSensorList->popup(GridRepSensors->viewport()->mapToGlobal(at)); });

    MeasuresLabel = new QLabel(TranslatableText("Measures"), this);
    auto* measuresLabel = MeasuresLabel;
    measuresLabel->setObjectName("LMeasures");
    layout->addWidget(measuresLabel);
    CLB_Measures = new QListWidget(this);
    CLB_Measures->setObjectName("CLB_Measures");
    CB_Measures = new QComboBox(this);
    CB_Measures->setObjectName("CB_Measures");
    // Each measure goes into both choosers at the same index; SetMeasureChooser shows at most one
    // of them, depending on the kind.
    for (const char* item : kMeasureItems) {
        auto* listItem = new QListWidgetItem(item, CLB_Measures);
        // Checkable but not selectable, so a click only toggles the check.
        listItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        listItem->setCheckState(Qt::Unchecked);
        CB_Measures->addItem(item);
    }
    // Fixed at exactly three rows plus the frame on both sides and a small margin, so the list
    // neither scrolls nor stretches.
    CLB_Measures->setFixedHeight(CLB_Measures->sizeHintForRow(0) * 3 + 2 * CLB_Measures->frameWidth() + 6);
    layout->addWidget(CLB_Measures);
    layout->addWidget(CB_Measures);

    BTNHelp = new QPushButton(TranslatableText("&Help"), this);
    BTNHelp->setObjectName("BTNHelp");
    BTNCancel = new QPushButton(TranslatableText("&Cancel"), this);
    BTNCancel->setObjectName("BTNCancel");
    BTNOk = new QPushButton(TranslatableText("&OK"), this);
    BTNOk->setObjectName("BTNOk");
    BTNOk->setDefault(true);
    for (QPushButton* button : {BTNHelp, BTNCancel, BTNOk})
        button->setMinimumWidth(90);
    layout->addLayout(DialogButtonRow({BTNHelp}, {BTNCancel, BTNOk}));
    connect(BTNHelp, &QPushButton::clicked, this, &TRepParamsFRM::BTNHelpClick);
    connect(BTNCancel, &QPushButton::clicked, this, &TRepParamsFRM::BTNCancelClick);
    connect(BTNOk, &QPushButton::clicked, this, &TRepParamsFRM::BTNOkClick);

    // Owned by the dialog as its QObject parent. It runs both the report build and the later
    // release of the pages.
    job_ = new BackgroundJob(this);

    Translator = new TKelTranslator(this);
    Translator->setObjectName("Translator");
    Translator->setSettings({";Hint;0;", ";Caption;0;", ";Items;0;"});
    // Translation is applied only when a current dictionary exists; otherwise the captions stay as
    // written.
    if (CurrentDictionary()) {
        Translator->setDictionary(CurrentDictionary());
        Translator->TranslateForm(this);
    }
}

TRepParamsFRM::~TRepParamsFRM() {
    // A report still being built is dropped without waiting for it.
    job_->abandon();
}

bool TRepParamsFRM::reportRunning() const {
    return job_->running();
}

// Kind 1 shows the check list, and kinds 2 and 3 show the combo box. Any other kind, the audit
// trail included, shows neither.
void TRepParamsFRM::SetMeasureChooser(int kind) {
    CLB_Measures->setVisible(kind == 1);
    CB_Measures->setVisible(kind == 2 || kind == 3);
    // The audit trail is chosen by dates alone.
    const bool readings = kind != kAuditTrailReport;
    for (QWidget* w : std::initializer_list<QWidget*>{SensorsLabel, GridRepSensors, MeasuresLabel})
        w->setVisible(readings);
    AuditHint->setVisible(!readings);
    // The audit layout holds far less, so the layout is activated first to get a valid
    // heightForWidth. The dialog then shrinks to that height plus a margin, at the fixed width.
    if (!readings) {
        constexpr int kAuditWidth = 460;
        layout()->activate();
        resize(kAuditWidth, layout()->heightForWidth(kAuditWidth) + 8);
    }
}

void TRepParamsFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow runs on the first show only, so showing the dialog again does not reload settings
    // or the sensor list over the user's edits.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// OK, Cancel and the window's close all pass through done. The running build is cancelled first,
// then the table flag is cleared.
void TRepParamsFRM::done(int result) {
    job_->cancel();
    FormClose();
    QDialog::done(result);
}

void TRepParamsFRM::FormShow() {
    BusyCursor busy;
    LoadParamValues();
    // The audit trail has no sensor grid, so no sensors are loaded and focus goes to the start
    // date.
    if (ParamsReportKind == kAuditTrailReport) {
        DTP_DataIni->setFocus();
        return;
    }
    LoadSensors();
    GridRepSensors->setFocus();
    // The current cell starts on the first row's checked column. This is skipped when the table is
    // empty.
    if (TableSensorsParams->rowCount() > 0)
        GridRepSensors->setCurrentIndex(TableSensorsParams->index(0, SensorsParamsModel::CHECKED));
}

// With tableOpen_ cleared, a later SaveParamValues skips saving the grid layout.
void TRepParamsFRM::FormClose() {
    tableOpen_ = false;
}

void TRepParamsFRM::LoadParamValues() {
    // Both dates fall back to today's day number when no setting is stored.
    const int today = Today();
    DTP_DataIni->setDate(DayOf(ReadSetting(kReportStart, QString::number(today)).toInt()));
    DTP_DataFim->setDate(DayOf(ReadSetting(kReportEnd, QString::number(today)).toInt()));
    RestoreGridLayout(GridRepSensors, "GRIDREPSENSORS");
    if (ParamsReportKind == 1) {
        const int v = ReadSetting(kReportLogMeasures).toInt();
        // Log measures are stored as one decimal number with a digit per measure: units for item
        // 0, tens for item 1, hundreds for item 2. For example, 101 checks items 0 and 2 and
        // leaves item 1 unchecked.
        CLB_Measures->item(2)->setCheckState(v / 100 > 0 ? Qt::Checked : Qt::Unchecked);
        CLB_Measures->item(1)->setCheckState((v % 100) / 10 > 0 ? Qt::Checked : Qt::Unchecked);
        CLB_Measures->item(0)->setCheckState(v % 10 > 0 ? Qt::Checked : Qt::Unchecked);
    } else if (ParamsReportKind == 2 || ParamsReportKind == 3) {
        const int index = ReadSetting(kReportMeasure).toInt();
        // A stored index outside the combo's range selects the first measure.
        CB_Measures->setCurrentIndex(index >= 0 && index < CB_Measures->count() ? index : 0);
    }
}

void TRepParamsFRM::LoadSensors() {
    // Repaints are held off while rows are appended one by one, then released once at the end.
    GridRepSensors->setUpdatesEnabled(false);
    TableSensorsParams->clear();
    // Set before the open, so the grid layout is saved on OK even when the database cannot be
    // opened and the table stays empty.
    tableOpen_ = true;
    ReadingsConnection connection;
    QString error;
    if (connection.open(inputs_.databaseFile(), &error)) {
        const auto sensors = ListSensors(connection.database(), SensorListOrder::AsStored);
        // A null result from ListSensors is treated as an empty list.
        for (const SensorListRow& sensor : sensors ? *sensors : std::vector<SensorListRow>()) {
            SensorsParamsModel::Record record;
            record.sensorId = sensor.sensorId;
            record.frequency = sensor.frequency.toInt();
            record.description = sensor.description.left(kDescriptionLength);
            record.deleted = sensor.deleted;
            // Every sensor starts unchecked; sensor choices are not restored from settings.
            record.checked = 0;
            TableSensorsParams->append(record);
        }
    }
    GridRepSensors->setUpdatesEnabled(true);
}

void TRepParamsFRM::MarkSensors(MarkMode mode) {
    // The current cell is kept and set back after the marking.
    const QModelIndex kept = GridRepSensors->currentIndex();
    GridRepSensors->setUpdatesEnabled(false);
    for (int row = 0; row < TableSensorsParams->rowCount(); ++row) {
        const bool checked = TableSensorsParams->records()[size_t(row)].checked == 1;
        // All sets every row, None clears every row, and Invert flips each row from its own state.
        // setChecked skips rows already in the wanted state.
        TableSensorsParams->setChecked(row, mode == MarkMode::All    ? true
                                            : mode == MarkMode::None ? false
                                                                     : !checked);
    }
    GridRepSensors->setUpdatesEnabled(true);
    GridRepSensors->setCurrentIndex(kept);
}

void TRepParamsFRM::SaveParamValues() {
    // Dates are stored as whole-day numbers, the form LoadParamValues reads back through DayOf.
    WriteSetting(kReportStart, DayNumberOf(DTP_DataIni->date()));
    WriteSetting(kReportEnd, DayNumberOf(DTP_DataFim->date()));
    // The grid layout is saved only while the sensor table is loaded, which never happens for the
    // audit trail.
    if (tableOpen_)
        SaveGridLayout(GridRepSensors, "GRIDREPSENSORS");
    if (ParamsReportKind == 1) {
        // Packs the three checks into the decimal form that LoadParamValues reads. For example,
        // items 0 and 1 checked give 1 + 10 = 11.
        const int v = (CLB_Measures->item(0)->checkState() == Qt::Checked ? 1 : 0) +
                      (CLB_Measures->item(1)->checkState() == Qt::Checked ? 10 : 0) +
                      (CLB_Measures->item(2)->checkState() == Qt::Checked ? 100 : 0);
        WriteSetting(kReportLogMeasures, v);
    } else if (ParamsReportKind == 2 || ParamsReportKind == 3) {
        WriteSetting(kReportMeasure, CB_Measures->currentIndex());
    }
}

// Sensors come in table order; for example, sensors 3 and 7 checked give "3,7". Measures are list
// indexes. Kind 1 gives every checked index, such as "0,2", or an empty string when none is
// checked. Any other kind gives the combo index alone.
std::pair<QString, QString> TRepParamsFRM::BuildSelectionLists() const {
    QStringList sensors;
    for (const SensorsParamsModel::Record& r : TableSensorsParams->records()) {
        if (r.checked == 1)
            sensors << QString::number(r.sensorId);
    }
    QStringList measures;
    if (ParamsReportKind == 1) {
        for (int i = 0; i < CLB_Measures->count(); ++i) {
            if (CLB_Measures->item(i)->checkState() == Qt::Checked)
                measures << QString::number(i);
        }
    } else {
        measures << QString::number(CB_Measures->currentIndex());
    }
    return {sensors.join(','), measures.join(',')};
}

void TRepParamsFRM::BTNOkClick() {
    // A second OK while a build is running is ignored; the button is also disabled below.
    if (job_->running())
        return;
    // Settings are saved before the build, so they are kept even when the build is cancelled or
    // fails.
    SaveParamValues();
    TRepParams params;
    params.DataIni = DateFromQt(DTP_DataIni->date());
    params.DataFim = DateFromQt(DTP_DataFim->date());
    const auto [sensors, measures] = BuildSelectionLists();
    params.Sensors = sensors;
    params.Measures = measures;
    // The worker gets copies only; the document comes back through the job's queue.
    auto result = std::make_shared<ScreenReport>();
    // The worker lambda captures inputs, kind and params by value and touches no dialog state;
    // only the completion callback captures this.
    job_->start([inputs = inputs_, kind = ParamsReportKind, params,
                 result](WorkControl& control) { *result = RunScreenReport(inputs, kind, params, control); },
                [this, result] { reportBuilt(*result); });
    BTNOk->setEnabled(false);
    // The progress text comes from a callback that reads the job's row count, so it follows the
    // build as it runs.
    progress_ = new WorkProgressDialog(
        windowTitle(),
        [this] {
            return TranslateText("Building report…") + " " + QString::number(job_->progress()) + " " +
                   TranslateText("rows");
        },
        this);
    // Cancel in the progress dialog only asks the job to stop. The progress dialog is deleted in
    // reportBuilt when the job ends.
    connect(progress_, &QProgressDialog::canceled, job_, &BackgroundJob::cancel);
}

void TRepParamsFRM::reportBuilt(ScreenReport& report) {
    // The progress dialog is deleted and OK is re-enabled on every outcome, before any early
    // return.
    delete progress_;
    progress_ = nullptr;
    BTNOk->setEnabled(true);
    // Stopped by the user, or the dialog went meanwhile: the parameters stay open to be narrowed down.
    if (report.outcome == ScreenReport::Outcome::Cancelled || !isVisible())
        return;
    switch (report.outcome) {
        case ScreenReport::Outcome::Cancelled:
            return;
        case ScreenReport::Outcome::Failed:
            // A failure reports the error and still closes the dialog through accept below.
            ReportGeneralError(report.error);
            break;
        case ScreenReport::Outcome::Laid:
            // The presenter returns only once the user is done, so the document is still intact
            // when it is moved into the release job. An empty presenter skips display.
            if (present_)
                present_(report.document, report.reportKind);
            // A long report's pages take a while to free: the worker does it.
            job_->start([pages = std::make_shared<ReportDocument>(std::move(report.document))](
                            WorkControl&) mutable { pages.reset(); },
                        {});
            break;
        // There is no document to show, but the dialog still closes.
        case ScreenReport::Outcome::Nothing:
            break;
    }
    accept();
}

void TRepParamsFRM::BTNCancelClick() {
    reject();
}

void TRepParamsFRM::BTNHelpClick() {
    ShowHelp("/reports.htm");
}

// names is indexed at kind - 1. Kind 4 has a name but is turned away by the check below.
void ShowReportParams(int kind, const ReportInputs& inputs, QWidget* parent) {
    const char* const names[] = {TranslatableText("Sensors Log"), TranslatableText("Sensors Graph"),
                                 TranslatableText("Sensors Values"), TranslatableText("Sensors Online"),
                                 TranslatableText("Audit Trail")};
    if (kind < 1 || kind > kAuditTrailReport || kind == 4)
        return;
    std::unique_ptr<TRepParamsFRM> dialog;
    {
        // The busy cursor covers construction and setup only; it ends before exec, so the modal
        // dialog runs with the normal cursor.
        BusyCursor busy;
        dialog = std::make_unique<TRepParamsFRM>(inputs, parent);
        dialog->ParamsReportKind = kind;
        dialog->ParamsReportName = TranslateText(names[kind - 1]);
        // The kind and the chooser are set before exec, since FormShow reads ParamsReportKind on
        // first show.
        dialog->SetMeasureChooser(kind);
        dialog->setWindowTitle(TranslateText("Report parameters:") + " " + dialog->ParamsReportName);
    }
    // exec runs the modal loop. On return the unique_ptr destroys the dialog, and its destructor
    // abandons any job still running.
    dialog->exec();
}
