#pragma once

#include <QMainWindow>
#include <QTimer>

#include "app/window_interface.h"

class QTableView;
class TKelTranslator;
class TMessagesModel;

// The main window. While it exists it is the registered main window: message boxes are shown and the
// message log has a place on screen.
class TMainFRM : public QMainWindow, public IMainWindow {
    Q_OBJECT
  public:
    explicit TMainFRM(QWidget* parent = nullptr);
    ~TMainFRM() override;

    int showMessageBox(const QString& text, const QString& caption, int flags) override;
    void appendMessage(int kind, const QDateTime& time, const QString& text) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  public:
    TKelTranslator* Translator = nullptr;
    TMessagesModel* TableMessages = nullptr;
    QTableView* GridMessages = nullptr;
    QTimer TimerClean;

  private:
    void TimerCleanTimer();
};
