#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TransceiverLink;

// The Transceiver page: the port, speed and firmware file, and the buttons that act on the station's link.
// Without a link (no station) the buttons do nothing.
class TransceiverPage : public QWidget {
    Q_OBJECT
  public:
    explicit TransceiverPage(TransceiverLink* link, QWidget* parent = nullptr);

    // The controls of an open or a closed link: the port is chosen while closed, the rest works while open.
    void UpdateTransceiverPage(bool open);
    // The port list as it is now, the stored port, speed and firmware file.
    void restoreSettings();
    // Stores the port and speed (machine-wide, on record) and the firmware file.
    void saveSettings();

  private:
    void buildControls();
    void chooseFirmwareFile();

    TransceiverLink* link_ = nullptr;
    QComboBox* CBPort = nullptr;
    QComboBox* CBBaudRate = nullptr;
    QLineEdit* DE_Firmwarepath = nullptr;
    QToolButton* DE_FirmwareBrowse = nullptr;
    QPushButton* BTN_TransOnOff = nullptr;
    QPushButton* BTN_TestComs = nullptr;
    QPushButton* BTN_UpdateSensors = nullptr;
    QPushButton* BTN_UpdateFirmware = nullptr;
};
