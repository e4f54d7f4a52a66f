#pragma once

#include <QMainWindow>
#include <QTimer>

#include "app/window_interface.h"

class QTableView;
class Station;
class TKelTranslator;
class MessagesModel;

// The main window. While it exists it is the registered main window: message boxes are shown and the
// message log has a place on screen. It renders what the station's objects announce and forwards the
// user's actions to them; without a station (tests) it shows the message log only.
class TMainFRM : public QMainWindow, public IMainWindow {
    Q_OBJECT
  public:
    explicit TMainFRM(Station* station = nullptr, QWidget* parent = nullptr);
    ~TMainFRM() override;

    int showMessageBox(const QString& text, const QString& caption, int flags) override;
    // A message log entry reaches the message table (on the UI thread, from whichever thread added it).
    void appendMessage(int kind, const QDateTime& time, const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  public:
    TKelTranslator* Translator = nullptr;
    MessagesModel* TableMessages = nullptr;
    QTableView* GridMessages = nullptr;
    QTimer TimerClean;

  private:
    void TimerCleanTimer();

    Station* station_ = nullptr;
};
