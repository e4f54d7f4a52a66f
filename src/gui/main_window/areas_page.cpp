/*
 * AreasPage puts the data module's area table in an editable grid through an AreasGridModel proxy,
 * and keeps the grid's current row and the table's current record in step in both directions.
 * Moving in the table moves the grid through showCurrentArea. Moving in the grid moves the table
 * through gridCurrentChanged, and syncing_ keeps each move from echoing back. bindTables attaches
 * the model, the row signal and the page's save-error handler. unbindTables hands the error
 * handler back to the data module and detaches the model, and it runs before every rebind and in
 * the destructor.
 */
#include "gui/main_window/areas_page.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/data_table.h"
#include "gui/common/check_box_delegate.h"
#include "gui/main_window/areas_grid_model.h"

AreasPage::AreasPage(TDM* dataModule, QWidget* parent) : RecordPage(parent), dm_(dataModule) {
    setObjectName("TS_Areas");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    AreasGrid = new AreasGridModel(this);
    AreasGrid->setObjectName("AreasGrid");
    GridAreas = new QTableView(this);
    GridAreas->setObjectName("GridAreas");
    GridAreas->setToolTip(TranslatableText("Areas list"));
    GridAreas->setModel(AreasGrid);
    GridAreas->setItemDelegate(new CheckBoxDelegate(GridAreas));
    GridAreas->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    GridAreas->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAreas->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAreas->setWordWrap(false);
    GridAreas->verticalHeader()->hide();
    // Rows are 21 pixels high.
    GridAreas->verticalHeader()->setDefaultSectionSize(21);
    GridAreas->horizontalHeader()->setSectionsMovable(false);
    GridAreas->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(GridAreas, 1);
    // The column indexes come from the bound table, so the hidden code column and the 658 and 85
    // pixel widths are applied again after every reset, and only while a table is bound; the grid
    // cursor is then put back on the table's record.
    connect(AreasGrid, &QAbstractItemModel::modelReset, this, [this] {
        if (AreasGrid->table()) {
            GridAreas->hideColumn(AreasGrid->codeColumn());
            GridAreas->setColumnWidth(AreasGrid->descriptionColumn(), 658);
            GridAreas->setColumnWidth(AreasGrid->deletedColumn(), 85);
        }
        showCurrentArea();
    });
    // Moves made in the grid by the user reach the table here, through gridCurrentChanged.
    connect(GridAreas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridCurrentChanged(current); });
    buildShortcuts();
    // The filter sees the Down key before the view moves its cursor, which eventFilter needs in
    // order to turn Down on the last row into an append.
    GridAreas->installEventFilter(this);
}

AreasPage::~AreasPage() {
    // The tables outlive the window: they must not call back into it.
    unbindTables();
}

void AreasPage::buildShortcuts() {
    // The description editor takes at most 40 characters and starts with its whole text selected.
    auto* delegate = static_cast<CheckBoxDelegate*>(GridAreas->itemDelegate());
    // buildShortcuts casts the grid's delegate back to CheckBoxDelegate, so the delegate set in
    // the constructor must stay of that type.
    delegate->setEditorMaxLength(TDM::kAreaDescriptionLength);
    // GridAreasEditKeyDown: Enter while typing saves the row, once the text is in it.
    connect(delegate, &CheckBoxDelegate::editorEnterPressed, this, &AreasPage::postEditedArea,
            Qt::QueuedConnection);
    // Enter on a row that is not being typed in saves it as well.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // A WidgetShortcut is active only while the grid itself has focus, so these cover a row in
        // browse mode; while an editor has focus, Enter goes to the delegate's queued signal
        // instead.
        auto* enter = new QShortcut(QKeySequence(key), GridAreas, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, &AreasPage::postEditedArea);
    }
    // Down on the last row appends a new area after it (see eventFilter); Insert adds one.
    auto* insert =
        new QShortcut(QKeySequence(Qt::Key_Insert), GridAreas, nullptr, nullptr, Qt::WidgetShortcut);
    connect(insert, &QShortcut::activated, this, [this] {
        // An insert happens only when the table is open and Insert succeeds; then the grid follows
        // the new record and its description editor opens.
        if (DataTable* areas = table(); areas && areas->isOpen() && areas->Insert()) {
            showCurrentArea();
            GridAreas->edit(GridAreas->currentIndex().siblingAtColumn(AreasGrid->descriptionColumn()));
        }
    });
}

void AreasPage::postEditedArea() {
    // Post runs only on a record in edit state, so Enter on an unchanged row does nothing.
    if (DataTable* areas = table(); areas && areas->isEditing())
        areas->Post();
}

DataTable* AreasPage::table() const {
    // With no data module there is no table, and every caller then leaves the grid empty.
    return dm_ ? dm_->TableAreas : nullptr;
}

void AreasPage::editRecord() {
    DataTable* areas = table();
    // Nothing happens without an open table or with no current record (row below 0).
    if (!areas || !areas->isOpen() || areas->currentRow() < 0)
        return;
    // Edit comes first so the editor opens on a record that is already being edited, and the grid
    // gets focus so the editor appears there.
    areas->Edit();
    showCurrentArea();
    GridAreas->setFocus();
    editCurrentDescription();
}

void AreasPage::editCurrentDescription() {
    // Uses the table's current row, not the grid's. Both callers have checked that the table
    // exists.
    GridAreas->edit(AreasGrid->index(table()->currentRow(), AreasGrid->descriptionColumn()));
}

bool AreasPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GridAreas && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Down on the last row appends a new area after it.
        DataTable* areas = table();
        // Applies only when the grid cursor is on the last row and Append succeeds. Returning true
        // swallows the key so the view does not move as well. In every other case the key goes on
        // to RecordPage.
        if (areas && areas->isOpen() && GridAreas->currentIndex().row() == AreasGrid->rowCount() - 1 &&
            areas->Append()) {
            showCurrentArea();
            editCurrentDescription();
            return true;
        }
    }
    return RecordPage::eventFilter(watched, event);
}

void AreasPage::bindTables() {
    // Unbinding first means a second bindTables never leaves two currentRowChanged connections to
    // the page.
    unbindTables();
    DataTable* areas = table();
    AreasGrid->setTable(areas);
    if (areas) {
        // The connection handle is kept so that unbindTables can drop exactly this connection.
        tableHandlers_ << connect(areas, &DataTable::currentRowChanged, this, [this] { showCurrentArea(); });
        // Saves started on the Areas page say why they failed.
        areas->PostError = [this](const QString& error) { showAreaPostError(error); };
    }
    showCurrentArea();
}

void AreasPage::unbindTables() {
    for (const auto& c : tableHandlers_)
        disconnect(c);
    tableHandlers_.clear();
    // The error handler goes back to the data module's own, and it captures the module pointer
    // rather than this, so saves after the page is gone still report somewhere.
    if (DataTable* areas = table()) {
        TDM* dm = dm_;
        areas->PostError = [dm](const QString& error) { dm->TableAreasPostError(error); };
    }
    AreasGrid->setTable(nullptr);
}

void AreasPage::showCurrentArea() {
    DataTable* areas = table();
    // Returning when the grid is already on the record ends the echo between the two directions.
    // It also returns with no table, no bound model, or no current record.
    if (!areas || !AreasGrid->table() || areas->currentRow() < 0 ||
        GridAreas->currentIndex().row() == areas->currentRow())
        return;
    // While syncing_ is set, gridCurrentChanged ignores the row change that setCurrentIndex emits.
    syncing_ = true;
    // The grid keeps its column and changes only the row. For example, a cursor at (2, 1) moves to
    // (5, 1) when the table moves to record 5. With no valid cursor the description column is
    // used.
    const int column = GridAreas->currentIndex().isValid() ? GridAreas->currentIndex().column()
                                                           : AreasGrid->descriptionColumn();
    GridAreas->setCurrentIndex(AreasGrid->index(areas->currentRow(), column));
    syncing_ = false;
}

void AreasPage::gridCurrentChanged(const QModelIndex& current) {
    DataTable* areas = table();
    // Ignores moves made by showCurrentArea, invalid indexes, and rows that are already the
    // table's current one.
    if (syncing_ || !areas || !current.isValid() || current.row() == areas->currentRow())
        return;
    // Leaving a row saves it; a row that cannot be saved keeps the cursor.
    if (!areas->setCurrentRow(current.row()))
        QTimer::singleShot(0, this, [this] { showCurrentArea(); });
}

void AreasPage::showAreaPostError(const QString& error) {
    // The table's error text goes on a new line under the translated heading.
    ShowMessageBox(TranslateText("Error saving data to the Areas table:") + "\n\r" + error,
                   TranslateText("Error"), MessageBox::Ok | MessageBox::IconError, MessageBox::ResultOk);
}
