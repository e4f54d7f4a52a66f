/*
 * Builds the Sensors page: a group-by combo box above a read-only grid that SensorsGridModel fills
 * from the sensor table. It keeps the grid's current row and the table's current row in step both
 * ways. Table moves reach showCurrentSensor, and grid moves reach gridCurrentChanged, which sets
 * the table's row. syncing_ stops a move made by showCurrentSensor from being echoed back to the
 * table. bindTables attaches the model and the table's signal, and unbindTables detaches both. The
 * grouping choice is read from and written to the kSensorsGroupBy setting.
 */
#include "gui/main_window/sensors_page.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/data_table.h"
#include "gui/common/check_box_delegate.h"
#include "gui/common/grid_layouts.h"
#include "gui/main_window/sensors_grid_model.h"
#include "gui/sensors/sensor_editor.h"

SensorsPage::SensorsPage(TDM* dataModule, QWidget* parent) : RecordPage(parent), dm_(dataModule) {
    setObjectName("TS_Sensors");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // The group-by area: the column the sensors are grouped under.
    GroupByBox = new QFrame(this);
    GroupByBox->setObjectName("GroupByBox");
    // The selector uses the object name, so the label and combo box inside do not take on the
    // frame's border.
    GroupByBox->setStyleSheet("#GroupByBox { background: #F4F2E8; border: 1px solid #C9C5A8; }");
    auto* groupLayout = new QHBoxLayout(GroupByBox);
    groupLayout->setContentsMargins(8, 3, 8, 3);
    auto* groupLabel = new QLabel(TranslatableText("Group by:"), GroupByBox);
    groupLabel->setObjectName("LGroupBy");
    CBGroupBy = new QComboBox(GroupByBox);
    CBGroupBy->setObjectName("CBGroupBy");
    CBGroupBy->setToolTip(TranslatableText("Group the sensors by a column"));
    CBGroupBy->setMinimumWidth(160);
    groupLayout->addWidget(groupLabel);
    groupLayout->addWidget(CBGroupBy);
    groupLayout->addStretch(1);
    layout->addWidget(GroupByBox);

    // The grid and its model must exist before fillGroupChoices, which reads the model's captions.
    buildGrid();
    layout->addWidget(GridSensors, 1);
    fillGroupChoices();
}

SensorsPage::~SensorsPage() {
    // The tables outlive the window: they must not call back into it.
    unbindTables();
}

void SensorsPage::buildGrid() {
    SensorsGrid = new SensorsGridModel(this);
    SensorsGrid->setObjectName("SensorsGrid");
    GridSensors = new QTableView(this);
    GridSensors->setObjectName("GridSensors");
    GridSensors->setToolTip(TranslatableText("Sensors list"));
    GridSensors->setModel(SensorsGrid);
    GridSensors->setItemDelegate(new CheckBoxDelegate(GridSensors));
    // Cells are never edited in place; changes go through the editor dialog.
    GridSensors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridSensors->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridSensors->setSelectionMode(QAbstractItemView::SingleSelection);
    GridSensors->setFocusPolicy(Qt::StrongFocus);
    GridSensors->setSortingEnabled(true);
    // Column -1 reaches the model's sort as no sort column, so the grid starts in table order.
    GridSensors->sortByColumn(-1, Qt::AscendingOrder);
    GridSensors->setWordWrap(false);
    GridSensors->verticalHeader()->hide();
    GridSensors->verticalHeader()->setDefaultSectionSize(21);
    QHeaderView* header = GridSensors->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    const std::pair<int, int> widths[] = {
        {SensorsGridModel::SENSORID, 80},        {SensorsGridModel::SERIAL, 80},
        {SensorsGridModel::DESCRIPTION, 200},    {SensorsGridModel::AREACODE, 120},
        {SensorsGridModel::FREQUENCY, 85},       {SensorsGridModel::TEMPERATURE, 100},
        {SensorsGridModel::LIGHT, 100},          {SensorsGridModel::HUMIDITY, 100},
        {SensorsGridModel::TEMPERATURE_MIN, 80}, {SensorsGridModel::TEMPERATURE_MAX, 80},
        {SensorsGridModel::LIGHT_MIN, 80},       {SensorsGridModel::LIGHT_MAX, 80},
        {SensorsGridModel::HUMIDITY_MIN, 80},    {SensorsGridModel::HUMIDITY_MAX, 80},
        {SensorsGridModel::DELETED, 70}};
    for (const auto& [column, width] : widths)
        GridSensors->setColumnWidth(column, width);
    // Hidden columns stay in the model; CODE, as column 0, is where the heading spans begin.
    GridSensors->hideColumn(SensorsGridModel::CODE);
    GridSensors->hideColumn(SensorsGridModel::DELETE_DATE);
    // Group headings span the row from the hidden first column, which therefore stays first.
    connect(header, &QHeaderView::sectionMoved, this, [header] {
        if (header->visualIndex(SensorsGridModel::CODE) != 0)
            header->moveSection(header->visualIndex(SensorsGridModel::CODE), 0);
    });

    // A reset drops every row, so heading spans are laid again at the new positions and the
    // table's current sensor is selected again.
    connect(SensorsGrid, &QAbstractItemModel::modelReset, this, [this] {
        applyGroupRowSpans();
        showCurrentSensor();
    });
    connect(GridSensors->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridCurrentChanged(current); });
    // GridSensorsCellDblClick: a sensor's row opens the editor, a group's heading does not.
    connect(GridSensors, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && !SensorsGrid->isGroupRow(index.row()))
            editRecord();
    });
    // GridSensorsKeyDown: F2 edits the sensor.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), GridSensors, nullptr, nullptr, Qt::WidgetShortcut);
    connect(f2, &QShortcut::activated, this, [this] {
        // Does nothing on a heading row, whose table row is -1.
        if (currentRow() >= 0)
            editRecord();
    });
}

void SensorsPage::fillGroupChoices() {
    // The "(none)" entry carries an empty field name, which columnOfField turns into -1.
    CBGroupBy->addItem(TranslatableText("(none)"), QString());
    for (int column : {int(SensorsGridModel::AREACODE), int(SensorsGridModel::FREQUENCY),
                       int(SensorsGridModel::TEMPERATURE), int(SensorsGridModel::LIGHT),
                       int(SensorsGridModel::HUMIDITY), int(SensorsGridModel::DELETED)}) {
        CBGroupBy->addItem(SensorsGrid->headerData(column, Qt::Horizontal).toString(),
                           QString::fromLatin1(SensorsGridModel::fieldName(column)));
    }
    // activated fires only on the user's choice, so the setCurrentIndex calls here and in
    // setGrouping do not loop back.
    connect(CBGroupBy, &QComboBox::activated, this, [this](int index) {
        setGrouping(SensorsGridModel::columnOfField(CBGroupBy->itemData(index).toString()));
    });
    // A stored field the grid lacks gives -1, and its empty name matches the "(none)" entry; if
    // findData finds nothing, qMax falls back to entry 0.
    const int grouped = SensorsGridModel::columnOfField(ReadSetting(kSensorsGroupBy).toString());
    CBGroupBy->setCurrentIndex(
        qMax(0, CBGroupBy->findData(QString::fromLatin1(SensorsGridModel::fieldName(grouped)))));
    SensorsGrid->setGroupColumn(grouped);
}

DataTable* SensorsPage::table() const {
    return dm_ ? dm_->TableSensor : nullptr;
}

void SensorsPage::editRecord() {
    // Returns while an editor is already open. While exec runs, captureSensorId passes sensor ids
    // to that editor.
    if (!dm_ || EditSensorFRM)
        return;
    auto* dialog = new TEditSensorFRM(*dm_, window());
    EditSensorFRM = dialog;
    dialog->exec();
    delete dialog;
    // After the dialog closes, the grid selects the table's current row again.
    showCurrentSensor();
}

bool SensorsPage::captureSensorId(int sensorId) {
    // False whenever no editor is open.
    return EditSensorFRM && EditSensorFRM->CaptureSensorId(sensorId);
}

void SensorsPage::bindTables() {
    // Unbinding first means a repeated bind never connects the same handlers twice.
    unbindTables();
    DataTable* sensors = table();
    SensorsGrid->setTables(sensors, dm_ ? dm_->TableAreas : nullptr);
    if (sensors) {
        tableHandlers_ << connect(sensors, &DataTable::currentRowChanged, this,
                                  [this] { showCurrentSensor(); });
    }
    showCurrentSensor();
}

void SensorsPage::unbindTables() {
    for (const auto& c : tableHandlers_)
        disconnect(c);
    tableHandlers_.clear();
    SensorsGrid->setTables(nullptr, nullptr);
}

void SensorsPage::restoreLayout() {
    RestoreGridLayout(GridSensors, "GRIDSENSORS");
}

void SensorsPage::saveLayout() {
    // The layout is saved only while the sensor table is open.
    if (table() && table()->isOpen())
        SaveGridLayout(GridSensors, "GRIDSENSORS");
}

void SensorsPage::applyGroupRowSpans() {
    GridSensors->clearSpans();
    // Each heading spans all columns from column 0, which the sectionMoved handler keeps first.
    for (int row = 0; row < SensorsGrid->rowCount(); ++row) {
        if (SensorsGrid->isGroupRow(row))
            GridSensors->setSpan(row, 0, 1, SensorsGridModel::ColumnCount);
    }
}

int SensorsPage::currentRow() const {
    // -1 when the current grid row is a heading or there is no current row.
    return SensorsGrid->tableRow(GridSensors->currentIndex().row());
}

void SensorsPage::showCurrentSensor() {
    DataTable* sensors = table();
    const int row = sensors ? SensorsGrid->gridRow(sensors->currentRow()) : -1;
    // Does nothing when the table's row is not in the grid or is already current, so the selection
    // is not reset needlessly.
    if (row < 0 || GridSensors->currentIndex().row() == row)
        return;
    syncing_ = true;
    // Keeps the current column, but never lands on the hidden CODE column or on -1 when there is
    // no current index.
    const int column = qMax(GridSensors->currentIndex().column(), int(SensorsGridModel::SENSORID));
    GridSensors->setCurrentIndex(SensorsGrid->index(row, column));
    syncing_ = false;
}

void SensorsPage::gridCurrentChanged(const QModelIndex& current) {
    DataTable* sensors = table();
    if (syncing_ || !sensors || !current.isValid())
        return;
    const int tableRow = SensorsGrid->tableRow(current.row());
    // A heading row leaves the table's current row as it was.
    if (tableRow >= 0)
        sensors->setCurrentRow(tableRow);
}

void SensorsPage::setGrouping(int column) {
    SensorsGrid->setGroupColumn(column);
    // The model may refuse a column, for example CODE, so the field shown and stored is read back
    // from it.
    const QString field = QString::fromLatin1(SensorsGridModel::fieldName(SensorsGrid->groupColumn()));
    CBGroupBy->setCurrentIndex(qMax(0, CBGroupBy->findData(field)));
    WriteSetting(kSensorsGroupBy, field);
}
