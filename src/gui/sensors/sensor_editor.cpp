/*
 * A modal dialog that edits the current record of the data module's sensor table through controls
 * bound in both directions. When the user changes a control, it writes its field with writeField.
 * Each entry in bindings_ shows one field's value, and loadControls runs these entries on the
 * table's fieldChanged signal and after every move. On first show, FormShow installs the dialog's
 * own AfterPost, AfterAppend and PostError handlers, loads the area list, puts the table in edit
 * mode and starts a watch that sets DialogModified. Prior, Next and Insert go through navigate,
 * which first settles pending changes with ConfirmPendingChanges. FormClose runs once, from done()
 * or the destructor: it drops the connections and hands the table's handlers back to the data
 * module.
 */
#include "gui/sensors/sensor_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "core/foundation/show_help.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/data_table.h"
#include "gui/common/dialog_button.h"
#include "gui/common/form_position.h"
#include "gui/common/number_box.h"
#include "gui/common/translator.h"

namespace {

// The frequency choices offered in the list; the combo stays editable, so the user can also type
// any whole number the validator below accepts (0 to 9999).
const char* const kFrequencies[] = {"0", "1", "2", "3", "4", "6", "8", "12", "24"};
constexpr int kClientWidth = 420;
constexpr int kClientHeight = 274;

// A check box state is stored in the record as 1 or 0.
QVariant SwitchValue(bool checked) {
    return checked ? 1 : 0;
}

// Only a non-null value equal to 1 counts as on: null, 0 or, say, 2 all show an unchecked box.
bool IsSwitchedOn(const QVariant& v) {
    return !v.isNull() && v.toInt() == 1;
}

}  // namespace

// The controls are built before the translator runs, so the translated texts are in place when
// sizeHint is taken for the fixed size below.
TEditSensorFRM::TEditSensorFRM(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm), table_(dm.TableSensor) {
    setObjectName("EditSensorFRM");
    setWindowTitle(TranslatableText("Edit Sensor"));
    setModal(true);
    QFont font("Tahoma");
    font.setPointSize(QApplication::font().pointSize());
    setFont(font);
    buildControls();
    Translator = new TKelTranslator(this);
    Translator->setObjectName("Translator");
    Translator->setSettings({";Hint;0;", ";Caption;0;", ";Items;0;", ";Descriptions;0;", ";DisplayLabel;0;"});
    // Without a current dictionary the texts keep the captions given in buildControls.
    if (TKelDictionary* dictionary = CurrentDictionary()) {
        Translator->setDictionary(dictionary);
        Translator->TranslateForm(this);
    }
    // A fixed dialog border: the designed client area, or what the translated texts need beyond it.
    const QSize hint = sizeHint();
    setFixedSize(qMax(kClientWidth, hint.width()), qMax(kClientHeight, hint.height()));
}

// If the dialog never went through done(), FormClose still points the table's handlers back at the
// data module, because the dialog's handlers capture this.
TEditSensorFRM::~TEditSensorFRM() {
    if (!closed_)
        FormClose();
}

void TEditSensorFRM::buildControls() {
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    // A nullopt bound leaves that side of the range open; some callers widen the default width of
    // 62 afterwards.
    auto numberBox = [this](const char* name, std::optional<double> min, std::optional<double> max) {
        auto* box = new NumberBox(this);
        box->setObjectName(name);
        box->setRange(min, max);
        box->setFixedWidth(62);
        return box;
    };

    ESensorDesc = new QLineEdit(this);
    ESensorDesc->setObjectName("ESensorDesc");
    ESensorDesc->setMaxLength(TDM::kSensorDescriptionLength);
    ESensorDesc->setToolTip(TranslatableText("Sensor descritpion"));
    // The Sensor ID takes any signed 32-bit value; CaptureSensorId can also fill it from a pressed
    // sensor button.
    EBDSensorID = numberBox("EBDSensorID", double(std::numeric_limits<qint32>::min()),
                            double(std::numeric_limits<qint32>::max()));
    EBDSensorID->setWholeNumbers(true);
    EBDSensorID->setFixedWidth(90);
    EBDSensorID->setToolTip(
        TranslatableText("Write the sensor id directly or press the sensor button once."));
    // The serial takes whole numbers of up to 15 digits, and a double holds every whole number in
    // this range exactly.
    ESerial = numberBox("ESerial", 0.0, 999999999999999.0);
    ESerial->setWholeNumbers(true);
    ESerial->setFixedWidth(120);
    CBDBFrequency = new QComboBox(this);
    CBDBFrequency->setObjectName("CBDBFrequency");
    CBDBFrequency->setEditable(true);
    for (const char* f : kFrequencies)
        CBDBFrequency->addItem(f);
    CBDBFrequency->setFixedWidth(90);
    // The validator is parented to the combo, so it goes with it; text it cannot accept as a
    // number is written as null (see the handler below).
    CBDBFrequency->lineEdit()->setValidator(new QIntValidator(0, 9999, CBDBFrequency));
    // The items are filled by LoadAreaList in the same order as TableAreas, so a combo index is
    // also an index into that list.
    LCB_Area = new QComboBox(this);
    LCB_Area->setObjectName("LCB_Area");

    // Row 0 puts the description across columns 1 to 3; column 3 alone stretches, so the
    // description and area fields take any extra width.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(6);
    fields->addWidget(label("Label1", TranslatableText("Sensor:")), 0, 0);
    fields->addWidget(ESensorDesc, 0, 1, 1, 3);
    fields->addWidget(label("Label2", TranslatableText("Sensor ID:")), 1, 0);
    fields->addWidget(EBDSensorID, 1, 1, Qt::AlignLeft);
    fields->addWidget(label("Label3", TranslatableText("Serial:")), 1, 2, Qt::AlignRight);
    fields->addWidget(ESerial, 1, 3, Qt::AlignLeft);
    fields->addWidget(label("Label4", TranslatableText("Frequency:")), 2, 0);
    fields->addWidget(CBDBFrequency, 2, 1, Qt::AlignLeft);
    fields->addWidget(label("Label5", TranslatableText("Area:")), 2, 2, Qt::AlignRight);
    fields->addWidget(LCB_Area, 2, 3);
    fields->setColumnStretch(3, 1);

    // Each call puts a check box above a group holding the min and max boxes. The check box and
    // the group come back through the reference parameters, so the member pointers are set before
    // the connects below use them.
    auto measure = [&](const char* checkName, const char* caption, const char* groupName, NumberBox* min,
                       NumberBox* max, QCheckBox*& check, QGroupBox*& group, const char* minLabel,
                       const char* maxLabel) {
        check = new QCheckBox(caption, this);
        check->setObjectName(checkName);
        group = new QGroupBox(this);
        group->setObjectName(groupName);
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(8, 6, 8, 6);
        grid->setVerticalSpacing(4);
        grid->addWidget(label(minLabel, TranslatableText("Min:")), 0, 0);
        grid->addWidget(min, 0, 1, Qt::AlignRight);
        grid->addWidget(label(maxLabel, TranslatableText("Máx:")), 1, 0);
        grid->addWidget(max, 1, 1, Qt::AlignRight);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(check);
        column->addWidget(group);
        return column;
    };
    // Temperature limits are open on both sides; light and humidity run from 0 to the data
    // module's maxima.
    ETempMin = numberBox("ETempMin", std::nullopt, std::nullopt);
    ETempMax = numberBox("ETempMax", std::nullopt, std::nullopt);
    ELightMin = numberBox("ELightMin", 0.0, double(TDM::kLightMax));
    ELightMax = numberBox("ELightMax", 0.0, double(TDM::kLightMax));
    EHumidityMin = numberBox("EHumidityMin", 0.0, double(TDM::kHumidityMax));
    EHumidityMax = numberBox("EHumidityMax", 0.0, double(TDM::kHumidityMax));
    auto* measures = new QHBoxLayout;
    measures->setSpacing(8);
    measures->addLayout(measure("CB_Temperature", TranslatableText("Temperature"), "GB_Temperature", ETempMin,
                                ETempMax, CB_Temperature, GB_Temperature, "Label6", "Label7"));
    measures->addLayout(measure("CB_Light", TranslatableText("Light"), "GB_Light", ELightMin, ELightMax,
                                CB_Light, GB_Light, "Label8", "Label9"));
    measures->addLayout(measure("CB_Humidity", TranslatableText("Humidity"), "GB_Humidity", EHumidityMin,
                                EHumidityMax, CB_Humidity, GB_Humidity, "Label10", "Label11"));

    // The box captioned "Disabled" is bound to the record's DELETED field further down.
    EDeleted = new QCheckBox(TranslatableText("Disabled"), this);
    EDeleted->setObjectName("EDeleted");

    // The icon is loaded from the resource path :/images/<glyph>.svg.
    auto glyphButton = [this](const char* name, const char* hint, const char* glyph) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(glyph))));
        b->setIconSize(QSize(20, 20));
        b->setAutoRaise(true);
        b->setFixedSize(28, 28);
        return b;
    };
    BtnPrior = glyphButton("BtnPrior", TranslatableText("Prior"), "glyph-prior");
    BTNInsert = glyphButton("BTNInsert", TranslatableText("Insert"), "glyph-insert");
    BtnNext = glyphButton("BtnNext", TranslatableText("Next"), "glyph-next");
    BTNHelp = DialogButton(this, "BTNHelp", TranslatableText("&Help"));
    BTNCancel = DialogButton(this, "BTNCancel", TranslatableText("&Cancel"));
    BTNOk = DialogButton(this, "BTNOk", TranslatableText("&OK"));
    BTNOk->setDefault(true);

    // The navigation buttons and the dialog buttons go into the row as two separate groups.
    QHBoxLayout* buttons = DialogButtonRow({BtnPrior, BTNInsert, BtnNext}, {BTNHelp, BTNCancel, BTNOk});
    buttons->setSpacing(4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 8);
    layout->setSpacing(8);
    layout->addLayout(fields);
    layout->addLayout(measures);
    layout->addWidget(EDeleted);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(BtnPrior, &QToolButton::clicked, this, &TEditSensorFRM::BtnPriorClick);
    connect(BtnNext, &QToolButton::clicked, this, &TEditSensorFRM::BtnNextClick);
    connect(BTNInsert, &QToolButton::clicked, this, &TEditSensorFRM::BTNInsertClick);
    connect(BTNOk, &QPushButton::clicked, this, &TEditSensorFRM::BTNOkClick);
    connect(BTNCancel, &QPushButton::clicked, this, &TEditSensorFRM::BTNCancelClick);
    connect(BTNHelp, &QPushButton::clicked, this, &TEditSensorFRM::BTNHelpClick);
    // These only enable or disable the min and max groups; the switch bindings further down
    // connect clicked a second time to write the field.
    connect(CB_Temperature, &QCheckBox::clicked, this, &TEditSensorFRM::CB_TemperatureClick);
    connect(CB_Light, &QCheckBox::clicked, this, &TEditSensorFRM::CB_LightClick);
    connect(CB_Humidity, &QCheckBox::clicked, this, &TEditSensorFRM::CB_HumidityClick);

    // The controls edit the record directly: what is typed goes into it at once, and what the record
    // holds (also a value set elsewhere, such as a captured sensor id) is shown.
    connect(ESensorDesc, &QLineEdit::textEdited, this,
            [this](const QString& text) { writeField("DESCRIPTION", TDM::DBOnSetText(text)); });
    // The text is set only when it differs. Typing writes DESCRIPTION, which comes back through
    // fieldChanged and loadControls; the text then matches, so the cursor stays where the user
    // typed.
    bindings_.push_back({"DESCRIPTION", [this](const QVariant& v) {
                             const QString text = TDM::DBOnGetText(v);
                             if (ESensorDesc->text() != text)
                                 ESensorDesc->setText(text);
                         }});
    const std::pair<NumberBox*, const char*> numbers[] = {
        {EBDSensorID, "SENSORID"},      {ESerial, "SERIAL"},           {ETempMin, "TEMPERATURE_MIN"},
        {ETempMax, "TEMPERATURE_MAX"},  {ELightMin, "LIGHT_MIN"},      {ELightMax, "LIGHT_MAX"},
        {EHumidityMin, "HUMIDITY_MIN"}, {EHumidityMax, "HUMIDITY_MAX"}};
    // Each number box writes its field on valueEdited, and its binding puts the record's value
    // back into the box.
    for (const auto& [box, field] : numbers) {
        const QString name = field;
        connect(box, &NumberBox::valueEdited, this, [this, name](const QVariant& v) { writeField(name, v); });
        bindings_.push_back({name, [box](const QVariant& v) { box->setValue(v); }});
    }
    // currentTextChanged fires on typing, on picking an item and on setCurrentText, so the combo
    // is blocked during loadControls. For example, " 12 " writes 12, and empty text writes null.
    connect(CBDBFrequency, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        writeField("FREQUENCY", ok ? QVariant(v) : QVariant());
    });
    // A null frequency shows as empty text; comparing first avoids setting text the combo already
    // shows.
    bindings_.push_back({"FREQUENCY", [this](const QVariant& v) {
                             const QString text = v.isNull() ? QString() : QString::number(v.toInt());
                             if (CBDBFrequency->currentText() != text)
                                 CBDBFrequency->setCurrentText(text);
                         }});
    // activated comes only from the user's choice, and an index outside TableAreas writes nothing.
    connect(LCB_Area, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < TableAreas.size())
            writeField("AREACODE", TableAreas[index].code);
    });
    // A linear search in which the last match wins. A null code, or a code whose area is not in
    // the list (the query leaves out deleted areas), gives index -1 and an empty selection.
    bindings_.push_back({"AREACODE", [this](const QVariant& v) {
                             int index = -1;
                             for (int i = 0; !v.isNull() && i < TableAreas.size(); ++i) {
                                 if (TableAreas[i].code == v.toLongLong())
                                     index = i;
                             }
                             LCB_Area->setCurrentIndex(index);
                         }});
    const std::pair<QCheckBox*, const char*> switches[] = {{CB_Temperature, "TEMPERATURE"},
                                                           {CB_Light, "LIGHT"},
                                                           {CB_Humidity, "HUMIDITY"},
                                                           {EDeleted, "DELETED"}};
    for (const auto& [box, field] : switches) {
        const QString name = field;
        // The pointer is copied so the lambda captures it by value and not the loop's structured
        // binding.
        QCheckBox* check = box;
        connect(check, &QCheckBox::clicked, this,
                [this, name](bool on) { writeField(name, SwitchValue(on)); });
        bindings_.push_back({name, [check](const QVariant& v) { check->setChecked(IsSwitchedOn(v)); }});
    }
}

// Writes are dropped while loadControls fills the controls, once the table object is gone (the
// QPointer is then null) and when the table has no current row.
void TEditSensorFRM::writeField(const QString& field, const QVariant& value) {
    if (loading_ || !table_ || table_->currentRow() < 0)
        return;
    table_->setFieldValue(field, value);
}

// An empty field name runs every binding; otherwise only the bindings of that field run.
// Afterwards the min and max groups are re-enabled from the check boxes, because setChecked does
// not emit clicked and the click handlers never see a loaded value.
void TEditSensorFRM::loadControls(const QString& field) {
    if (!table_)
        return;
    loading_ = true;
    // The blockers stop the combos' change signals while their values are set; loading_ also keeps
    // writeField from acting.
    const QSignalBlocker frequency(CBDBFrequency);
    const QSignalBlocker area(LCB_Area);
    for (const Binding& b : bindings_) {
        if (field.isEmpty() || b.field == field)
            b.show(table_->fieldValue(b.field));
    }
    loading_ = false;
    CheckBoxClick(0, CB_Temperature->isChecked());
    CheckBoxClick(1, CB_Light->isChecked());
    CheckBoxClick(2, CB_Humidity->isChecked());
}

// The position is set once, before the first show, so the window appears where it was placed.
void TEditSensorFRM::setVisible(bool visible) {
    if (visible && !placed_) {
        placed_ = true;
        placeOnFirstUse();
    }
    QDialog::setVisible(visible);
}

// A saved position wins. Only when nothing was restored (not maximized and still at 0,0) is the
// dialog centred over the parent's top-level window.
void TEditSensorFRM::placeOnFirstUse() {
    RestoreFormPosition(this, "EDITSENSOR");
    if (isMaximized() || pos() != QPoint(0, 0))
        return;
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main)
        return;
    const QRect frame = main->frameGeometry();
    // Halves go to the even neighbour.
    const int top = frame.top() + int(std::nearbyint((frame.height() - height()) / 2.0));
    const int left = frame.left() + int(std::nearbyint((frame.width() - width()) / 2.0));
    move(left, top);
}

// FormShow runs only on the first show in the dialog's lifetime, even if the dialog is hidden and
// shown again.
void TEditSensorFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// The handlers and the loadControls connection are installed before the isOpen check, so they are
// in place even for a closed table. The watch is connected only after Edit, and DialogModified is
// cleared after it, so only later field changes count as edits.
void TEditSensorFRM::FormShow() {
    if (!table_)
        return;
    // The data module's own after-post step still runs before the modified flag is cleared.
    table_->AfterPost = [this] {
        dm_.TableSensorAfterPost();
        DialogModified = false;
    };
    table_->AfterAppend = [this] { DialogModified = false; };
    table_->PostError = [this](const QString& error) { ShowSensorPostError(error); };
    connections_ << connect(table_, &DataTable::fieldChanged, this, &TEditSensorFRM::loadControls);
    if (!table_->isOpen())
        return;
    LoadAreaList();
    table_->Edit();
    watch_ = connect(table_, &DataTable::fieldChanged, this, &TEditSensorFRM::DS_SensorDataChange);
    UpdateNavigation();
    DialogModified = false;
    loadControls(QString());
    ESensorDesc->setFocus();
}

// Any field change marks the dialog modified, including a captured sensor id.
void TEditSensorFRM::DS_SensorDataChange(const QString&) {
    DialogModified = true;
}

// If the query fails, the list and the combo stay empty. Descriptions are cut to the data module's
// area description length. The combo is filled with its signals blocked and no selection, and then
// only the AREACODE binding runs to select the record's area.
void TEditSensorFRM::LoadAreaList() {
    TableAreas.clear();
    QSqlQuery query(dm_.Database);
    if (query.exec(" Select code, \n"
                   "        cast(description as varchar(40)) description \n"
                   " From sensor_area \n"
                   " Where ((deleted = 0) or (deleted is null)) ")) {
        while (query.next()) {
            TableAreas.append({query.value(0).toLongLong(),
                               TDM::DBOnGetText(query.value(1)).left(TDM::kAreaDescriptionLength)});
        }
    }
    QSignalBlocker blocker(LCB_Area);
    LCB_Area->clear();
    for (const AreaItem& area : TableAreas)
        LCB_Area->addItem(area.description);
    LCB_Area->setCurrentIndex(-1);
    loadControls("AREACODE");
}

// Both buttons are shown first; at bof only Prior is hidden and at eof only Next. When bof and eof
// both hold, only Prior is hidden, because of the else. The min and max groups are then re-enabled
// from the check boxes.
void TEditSensorFRM::UpdateNavigation() {
    BtnPrior->show();
    BtnNext->show();
    if (table_ && table_->bof())
        BtnPrior->hide();
    else if (table_ && table_->eof())
        BtnNext->hide();
    CheckBoxClick(0, CB_Temperature->isChecked());
    CheckBoxClick(1, CB_Light->isChecked());
    CheckBoxClick(2, CB_Humidity->isChecked());
}

// kind is 0 for temperature, 1 for light and 2 for humidity; any other value does nothing.
void TEditSensorFRM::CheckBoxClick(int kind, bool checked) {
    QGroupBox* groups[] = {GB_Temperature, GB_Light, GB_Humidity};
    NumberBox* editors[][2] = {{ETempMin, ETempMax}, {ELightMin, ELightMax}, {EHumidityMin, EHumidityMax}};
    if (kind < 0 || kind > 2)
        return;
    groups[kind]->setEnabled(checked);
    editors[kind][0]->setEnabled(checked);
    editors[kind][1]->setEnabled(checked);
}

void TEditSensorFRM::CB_TemperatureClick() {
    CheckBoxClick(0, CB_Temperature->isChecked());
}

void TEditSensorFRM::CB_LightClick() {
    CheckBoxClick(1, CB_Light->isChecked());
}

void TEditSensorFRM::CB_HumidityClick() {
    CheckBoxClick(2, CB_Humidity->isChecked());
}

// The question comes only while the record is being edited and has changed, and Cancel is the
// default answer. Cancel discards the changes. OK posts them, and a failed post returns false with
// DialogModified still set, so the caller stays on the record.
bool TEditSensorFRM::ConfirmPendingChanges() {
    if (table_ && table_->isEditing() && DialogModified) {
        const int answer = ShowMessageBox(
            TranslateText("Changes were made.") + "\r\n" + TranslateText("Do you want to save them?"),
            TranslateText("Warning"), MessageBox::OkCancel | MessageBox::IconWarning,
            MessageBox::ResultCancel);
        if (answer == MessageBox::ResultOk) {
            if (!table_->Post())
                return false;
        } else {
            table_->Cancel();
        }
    }
    DialogModified = false;
    return true;
}

// The watch is off during the move and the following Edit, so moving or appending does not mark
// the dialog modified. The buttons are refreshed even when the user declines to save and no move
// takes place.
void TEditSensorFRM::navigate(const std::function<bool(DataTable&)>& move) {
    if (table_ && table_->isOpen() && ConfirmPendingChanges()) {
        disconnect(watch_);
        move(*table_);
        table_->Edit();
        watch_ = connect(table_, &DataTable::fieldChanged, this, &TEditSensorFRM::DS_SensorDataChange);
        loadControls(QString());
    }
    UpdateNavigation();
}

void TEditSensorFRM::BtnPriorClick() {
    navigate([](DataTable& t) { return t.Prior(); });
}

void TEditSensorFRM::BtnNextClick() {
    navigate([](DataTable& t) { return t.Next(); });
}

// Appending goes through the same confirmation as moving; the AfterAppend handler clears the
// modified flag.
void TEditSensorFRM::BTNInsertClick() {
    navigate([](DataTable& t) { return t.Append(); });
    ESensorDesc->setFocus();
}

void TEditSensorFRM::BTNOkClick() {
    // A failed save keeps the dialog open; the error was shown.
    if (table_ && table_->isEditing() && !table_->Post())
        return;
    done(Accepted);
}

// The edits are discarded without a question.
void TEditSensorFRM::BTNCancelClick() {
    if (table_)
        table_->Cancel();
    done(Rejected);
}

void TEditSensorFRM::BTNHelpClick() {
    ShowHelp("/sensor.htm");
}

// The question comes whenever the table is in edit mode, changed or not, and OK is the default. OK
// discards the edits and lets the dialog close.
bool TEditSensorFRM::FormCloseQuery() {
    if (!table_ || !table_->isEditing())
        return true;
    const int answer = ShowMessageBox(
        TranslateText("Changes made won't be saved.") + "\r\n" + TranslateText("Do you wish to continue?"),
        TranslateText("Warning"), MessageBox::OkCancel | MessageBox::IconWarning, MessageBox::ResultOk);
    if (answer != MessageBox::ResultOk)
        return false;
    table_->Cancel();
    return true;
}

// Closing thus passes through done(Rejected), and so through FormClose, only after the user agrees
// to lose the edits.
void TEditSensorFRM::closeEvent(QCloseEvent* event) {
    // Only the window's own close button gets here: OK and Cancel close through done().
    event->ignore();
    if (isVisible() && FormCloseQuery())
        done(Rejected);
}

// Escape alone is routed through the Cancel button, so the edits are discarded. QDialog's own
// Escape handling would call reject(), which closes without cancelling the table.
void TEditSensorFRM::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BTNCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// FormClose runs at most once and before QDialog hides the window.
void TEditSensorFRM::done(int result) {
    if (!closed_)
        FormClose();
    QDialog::done(result);
}

// The replacement handlers capture only the data module, so after this the table never calls back
// into the dialog. The position is saved only if the dialog was shown.
void TEditSensorFRM::FormClose() {
    closed_ = true;
    disconnect(watch_);
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    if (table_) {
        TDM* dm = &dm_;
        table_->AfterPost = [dm] { dm->TableSensorAfterPost(); };
        table_->AfterAppend = nullptr;
        table_->PostError = [dm](const QString& error) { dm->TableSensorPostError(error); };
    }
    if (shown_)
        SaveFormPosition(this, "EDITSENSOR");
}

// Shown through the PostError handler that FormShow installs while the dialog is open.
void TEditSensorFRM::ShowSensorPostError(const QString& error) {
    ShowMessageBox(TranslateText("Error saving data to the Sensors table:") + "\n\r" + error,
                   TranslateText("Error"), MessageBox::Ok | MessageBox::IconError, MessageBox::ResultOk);
}

// The id is written straight into the table; the fieldChanged signal then shows it in the Sensor
// ID box and, through the watch, marks the dialog modified.
bool TEditSensorFRM::CaptureSensorId(int sensorId) {
    if (!table_ || !table_->isEditing() || QApplication::activeWindow() != this || !EBDSensorID->hasFocus())
        return false;
    table_->setFieldValue("SENSORID", sensorId);
    return true;
}
