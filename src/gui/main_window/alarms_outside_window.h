#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AlarmEvents;
class DesktopNotifier;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The alarms where the operator sees them with the window hidden or behind others: the tray icon with the
// count of unacknowledged alarms (a click brings the window to the front), a desktop notification for each
// new alarm, and the short sound the user may switch on. The desktop station's alone: the service's window
// comes and goes. Without a tray on the desktop there is no icon; the rest works the same.
class AlarmsOutsideWindow : public QObject {
    Q_OBJECT
  public:
    AlarmsOutsideWindow(AlarmEvents& alarms, QWidget* window, DesktopNotifier& notifier,
                        std::function<void()> playSound, QObject* parent = nullptr);
    ~AlarmsOutsideWindow() override;

    void showCount(int count);
    // One new alarm: its notification, and the sound when the user asked for it.
    void announce(qint64 eventId, const QString& summary, const QString& text);

    // What the tray icon shows, kept also where the desktop has no tray.
    QString toolTip() const { return toolTip_; }
    QIcon icon() const { return icon_; }
    bool trayShown() const;

  private:
    QWidget* window_;
    DesktopNotifier& notifier_;
    std::function<void()> playSound_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    QString toolTip_;
    QIcon icon_;
};
