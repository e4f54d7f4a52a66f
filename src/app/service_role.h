#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class Station;
class TMainFRM;

// The service object: what the unit runs. Start creates the station (no window) and opens the control
// socket; stop closes a window that is shown and frees the station in the shutdown order. Control code
// 130 shows the main window once; the service runs on when it is closed.
//
// The window is shown without a modal loop of its own: the station's event loop keeps serving timers,
// readings and further control requests beside it.
class THVandrelixService : public QObject {
    Q_OBJECT
  public:
    explicit THVandrelixService(QObject* parent = nullptr);
    ~THVandrelixService() override;

    // False when the start-up ended early (the reason is in the journal): the service must fail.
    bool ServiceStart();
    void ServiceStop();
    // The custom control handler: 130 shows the main window unless it is shown; 131 closes it. Other
    // codes do nothing. Always answers true.
    bool serviceControl(int code);

  private:
    void showMainWindow();
    void closeMainWindow();

    std::unique_ptr<Station> station_;
    QPointer<TMainFRM> MainFRM;
};
