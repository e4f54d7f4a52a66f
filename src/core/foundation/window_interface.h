#pragma once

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

// What core code must ask of the main window and get an answer to. Everything the window only shows
// (message log entries, chart points, link state) reaches it as signals instead. The main window
// registers itself while it exists; "the main window exists" means one is registered. Without one
// (service role, tests) message boxes give their fallback and window-only steps are skipped.
class IMainWindow {
  public:
    virtual ~IMainWindow() = default;
    // Shows a modal box and returns the button pressed (MessageBox::Result...).
    virtual int showMessageBox(const QString& text, const QString& caption, int flags) = 0;
    // The page the user sees.
    virtual MainPage activePage() const { return MainPage::Main; }
    // A sensor's button was pressed: when the sensor editor is editing a record with its sensor-id box
    // focused, the window puts the id in and returns true.
    virtual bool captureSensorId(int /*sensorId*/) { return false; }
};

void RegisterMainWindow(IMainWindow* window);
// Unregisters the window if it is the registered one.
void UnregisterMainWindow(IMainWindow* window);
IMainWindow* registeredMainWindow();
inline bool MainWindowExists() {
    return registeredMainWindow() != nullptr;
}

// Every message box of the station: shown only while the main window exists and only when asked for on
// the UI thread, else the fallback result. Once a termination signal came (TerminationRequested) no box
// is shown, and one closed by it gives the fallback too.
int ShowMessageBox(const QString& text, const QString& caption, int flags, int fallback);
