#pragma once

#include <QDateTime>
#include <QString>

// Message box flags (button set and icon) and the results a box returns.
namespace MessageBox {
inline constexpr int Ok = 0x00;
inline constexpr int OkCancel = 0x01;
inline constexpr int YesNoCancel = 0x03;
inline constexpr int YesNo = 0x04;
inline constexpr int IconError = 0x10;
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconWarning = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int ButtonMask = 0x0F;
inline constexpr int IconMask = 0xF0;

inline constexpr int ResultOk = 1;
inline constexpr int ResultCancel = 2;
inline constexpr int ResultYes = 6;
inline constexpr int ResultNo = 7;
}  // namespace MessageBox

// The pages of the main window.
enum class MainPage { Main, Transceiver, Sensors, Areas };

// What core code may ask of the main window. The main window registers itself while it exists; "the
// main window exists" means one is registered. Without one (service role, tests) message boxes give
// their fallback and window-only steps are skipped.
class IMainWindow {
  public:
    virtual ~IMainWindow() = default;
    // Shows a modal box and returns the button pressed (MessageBox::Result...).
    virtual int showMessageBox(const QString& text, const QString& caption, int flags) = 0;
    // Appends one entry to the on-screen message log.
    virtual void appendMessage(int kind, const QDateTime& time, const QString& text) = 0;

    // The page the user sees.
    virtual MainPage activePage() const { return MainPage::Main; }
    // The transceiver's state icon and label.
    virtual void showTransceiverState(bool /*open*/) {}
    // The Transceiver page's controls for an open or a closed link.
    virtual void updateTransceiverPage(bool /*open*/) {}
    // A sensor's button was pressed: when the sensor editor is editing a record with its sensor-id box
    // focused, the window puts the id in and returns true.
    virtual bool captureSensorId(int /*sensorId*/) { return false; }
    // Live chart: a new point of a sensor's row (record number from 1), time as received (low 32 bits).
    virtual void addChartPoint(int /*sensorId*/, int /*measure*/, double /*value*/, int /*recordNumber*/,
                               qint32 /*time*/) {}
    // Switches the chart's watch on the live table's DRAWCHART column off and on around updates.
    virtual void watchChartToggle(bool /*on*/) {}
};

void RegisterMainWindow(IMainWindow* window);
// Unregisters the window if it is the registered one.
void UnregisterMainWindow(IMainWindow* window);
IMainWindow* RegisteredMainWindow();
inline bool MainWindowExists() {
    return RegisteredMainWindow() != nullptr;
}

// Every message box of the station: shown only while the main window exists, else the fallback result.
int ShowMessageBox(const QString& text, const QString& caption, int flags, int fallback);
