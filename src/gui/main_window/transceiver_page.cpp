/*
 * Builds the Transceiver page's controls and passes each button click to the TransceiverLink,
 * along with the current port, speed or firmware path as the call needs. UpdateTransceiverPage
 * switches between the closed state, where only port and speed can be changed, and the open state,
 * where the test, update and firmware controls work. restoreSettings refills the port list and
 * shows the stored choices. saveSettings writes them back, the port and speed through an audited
 * save. With a null link the action buttons do nothing.
 */
#include "gui/main_window/transceiver_page.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/foundation/paths.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/store/audit_trail.h"
#include "core/transceiver/port_map.h"
#include "core/transceiver/transceiver_link.h"

namespace {

// The offered speeds; the combo box is editable, so other values can be typed.
const char* const kBaudRates[] = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
// The firmware file name looked for in the program's directory when no path is stored.
const char kFirmwareFile[] = "hlvnsc00.hlv";

}  // namespace

TransceiverPage::TransceiverPage(TransceiverLink* link, QWidget* parent) : QWidget(parent), link_(link) {
    setObjectName("TS_Transceiver");
    buildControls();
    connect(BTN_TransOnOff, &QPushButton::clicked, this, [this] {
        if (link_)
            link_->BTN_TransOnOffClick(CBPort->currentText(), CBBaudRate->currentText());
    });
    connect(BTN_TestComs, &QPushButton::clicked, this, [this] {
        if (link_)
            link_->BTN_TestComsClick();
    });
    connect(BTN_UpdateSensors, &QPushButton::clicked, this, [this] {
        if (link_)
            link_->BTN_UpdateSensorsClick();
    });
    connect(BTN_UpdateFirmware, &QPushButton::clicked, this, [this] {
        if (link_)
            link_->BTN_UpdateFirmwareClick(DE_Firmwarepath->text());
    });
}

void TransceiverPage::buildControls() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 16, 16, 16);
    auto* box = new QGroupBox(this);
    box->setObjectName("GBTransceiver");
    box->setMaximumWidth(640);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    // Both helper lambdas capture box, so every label and button they make is a child of the group
    // box.
    auto label = [box](const char* name, const char* text) {
        auto* l = new QLabel(text, box);
        l->setObjectName(name);
        return l;
    };
    CBPort = new QComboBox(box);
    CBPort->setObjectName("CBPort");
    // Editable, so a port missing from the list can still be typed or restored.
    CBPort->setEditable(true);
    CBPort->setMinimumWidth(120);
    CBBaudRate = new QComboBox(box);
    CBBaudRate->setObjectName("CBBaudRate");
    CBBaudRate->setEditable(true);
    CBBaudRate->setMinimumWidth(120);
    for (const char* rate : kBaudRates)
        CBBaudRate->addItem(rate);
    // Preselected until restoreSettings puts in the stored speed.
    CBBaudRate->setCurrentText("115200");
    DE_Firmwarepath = new QLineEdit(box);
    DE_Firmwarepath->setObjectName("DE_Firmwarepath");
    DE_FirmwareBrowse = new QToolButton(box);
    DE_FirmwareBrowse->setObjectName("DE_FirmwareBrowse");
    DE_FirmwareBrowse->setText("...");
    DE_FirmwareBrowse->setToolTip(TranslatableText("Choose the Transceiver firmware file"));
    connect(DE_FirmwareBrowse, &QToolButton::clicked, this, &TransceiverPage::chooseFirmwareFile);
    auto* firmware = new QHBoxLayout;
    firmware->setSpacing(2);
    firmware->addWidget(DE_Firmwarepath, 1);
    firmware->addWidget(DE_FirmwareBrowse);

    grid->addWidget(label("Label2", TranslatableText("Port:")), 0, 0);
    grid->addWidget(CBPort, 0, 1, Qt::AlignLeft);
    grid->addWidget(label("Label3", TranslatableText("BaudRate:")), 1, 0);
    grid->addWidget(CBBaudRate, 1, 1, Qt::AlignLeft);
    grid->addWidget(label("Label7", TranslatableText("Firmware:")), 2, 0);
    grid->addLayout(firmware, 2, 1);

    auto button = [box](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, box);
        b->setObjectName(name);
        b->setMinimumWidth(150);
        return b;
    };
    BTN_TransOnOff = button("BTN_TransOnOff", TranslatableText("Connect"));
    BTN_TestComs = button("BTN_TestComs", TranslatableText("Test Communications"));
    BTN_UpdateSensors = button("BTN_UpdateSensors", TranslatableText("Update Sensors"));
    BTN_UpdateFirmware = button("BTN_UpdateFirmware", TranslatableText("Update Firmware"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(BTN_TransOnOff, 0, 0);
    buttons->addWidget(BTN_TestComs, 0, 1);
    buttons->addWidget(BTN_UpdateSensors, 1, 0);
    buttons->addWidget(BTN_UpdateFirmware, 1, 1);
    // The button grid spans both columns of row 3, under the labels and fields.
    grid->addLayout(buttons, 3, 0, 1, 2);
    // Column 1 takes the spare width, so the firmware path field widens with the page.
    grid->setColumnStretch(1, 1);
    page->addWidget(box);
    page->addStretch(1);
}

void TransceiverPage::UpdateTransceiverPage(bool open) {
    BTN_TransOnOff->setText(open ? TranslateText("Disconnect") : TranslateText("Connect"));
    CBPort->setEnabled(!open);
    CBBaudRate->setEnabled(!open);
    // These are the actions that need an open link; port and speed are the reverse, so they cannot
    // change under an open link.
    for (QWidget* w : std::initializer_list<QWidget*>{BTN_TestComs, BTN_UpdateSensors, BTN_UpdateFirmware,
                                                      DE_Firmwarepath, DE_FirmwareBrowse})
        w->setEnabled(open);
}

void TransceiverPage::chooseFirmwareFile() {
    // The dialog starts in the folder of the path now in the field.
    const QString start = QFileInfo(DE_Firmwarepath->text()).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        window(), TranslateText("Choose the Transceiver firmware file"), start, QStringLiteral("*.hlv"));
    // A cancelled dialog returns an empty path, which leaves the field as it was.
    if (!path.isEmpty() && QFileInfo::exists(path))
        DE_Firmwarepath->setText(path);
}

void TransceiverPage::restoreSettings() {
    // Cleared first, so repeated calls do not add each port twice.
    CBPort->clear();
    for (int port : FillPortList())
        CBPort->addItem(QString::number(port));
    // On an editable box, setCurrentText puts the stored port into the edit field even when that
    // port is not in the list.
    CBPort->setCurrentText(QString::number(ReadSetting(kTransceiverPort).toInt()));
    CBBaudRate->setCurrentText(QString::number(ReadSetting(kTransceiverBaudRate).toInt()));
    const QString firmware = ReadSetting(kTransceiverFirmware).toString();
    // A blank or whitespace-only stored path falls back to ProgramDir() + kFirmwareFile.
    DE_Firmwarepath->setText(firmware.trimmed().isEmpty() ? ProgramDir() + kFirmwareFile : firmware);
}

void TransceiverPage::saveSettings() {
    // Machine-wide: a user outside the store's group can still close the window without an error. The
    // port the station listens on is an operational setting: a change of it is on record.
    SaveSettingsAudited([this] {
        // The text goes through wholeNumberOr with the setting's integer default as the fallback
        // value.
        WriteSettingBack(kTransceiverPort,
                         wholeNumberOr(CBPort->currentText(), IntegerDefault(kTransceiverPort)));
        WriteSettingBack(kTransceiverBaudRate,
                         wholeNumberOr(CBBaudRate->currentText(), IntegerDefault(kTransceiverBaudRate)));
    });
    // The firmware path is written outside the audited block, through the plain settings write.
    WriteSetting(kTransceiverFirmware, DE_Firmwarepath->text());
}
