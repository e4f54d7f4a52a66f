/*
 * Mirrors the alarm store's signals outside the main window. Count changes redraw a badged icon
 * and tooltip, which are kept in members and pushed to the tray icon when one exists. Each raised
 * alarm goes to the desktop notifier and, when the alarm-sound setting is on, to the sound
 * callback. The tray's menu entry, a click or a double click brings the window to the front.
 */
#include "gui/main_window/alarms_outside_window.h"

#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include "core/alerts/alarm_events.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "gui/common/bring_to_front.h"
#include "gui/main_window/alarm_count_title.h"
#include "gui/main_window/desktop_notifier.h"

namespace {

constexpr int kIconSize = 64;

// The program icon with the count on a red badge: red with white figures and a white ring reads on light
// and dark panels alike.
QIcon CountIcon(int count) {
    QPixmap pixmap = QIcon(QStringLiteral(":/images/app-icon.svg")).pixmap(kIconSize, kIconSize);
    if (count <= 0)
        return QIcon(pixmap);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 64 pixels the badge spans 26.88 to 62.72 on both axes, so it sits in the lower-right
    // corner, inside the edge.
    const QRectF badge(kIconSize * 0.42, kIconSize * 0.42, kIconSize * 0.56, kIconSize * 0.56);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0xC0, 0x00, 0x00));
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setBold(true);
    // Counts of two or more digits get 16-pixel figures, a single digit gets 23; counts above 99
    // show "99+".
    font.setPixelSize(count > 9 ? int(kIconSize * 0.26) : int(kIconSize * 0.36));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count > 99 ? QStringLiteral("99+") : QString::number(count));
    return QIcon(pixmap);
}

}  // namespace

AlarmsOutsideWindow::AlarmsOutsideWindow(AlarmEvents& alarms, QWidget* window, DesktopNotifier& notifier,
                                         std::function<void()> playSound, QObject* parent)
    : QObject(parent), window_(window), notifier_(notifier), playSound_(std::move(playSound)) {
    connect(&alarms, &AlarmEvents::unacknowledgedCountChanged, this, &AlarmsOutsideWindow::showCount);
    connect(&alarms, &AlarmEvents::alarmRaised, this, &AlarmsOutsideWindow::announce);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        menu_ = std::make_unique<QMenu>();
        menu_->addAction(TranslateText("Show the station's window"), this, [this] { BringToFront(window_); });
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                BringToFront(window_);
        });
    }
    // Set before the icon is shown, so that it first appears with the current count.
    showCount(alarms.unacknowledgedCount());
    if (tray_)
        tray_->show();
}

// Deleted here because the QObject base would delete its child tray icon only after menu_ had
// already been destroyed.
AlarmsOutsideWindow::~AlarmsOutsideWindow() {
    // The menu outlives the icon that shows it.
    delete tray_;
}

bool AlarmsOutsideWindow::trayShown() const {
    return tray_ && tray_->isVisible();
}

void AlarmsOutsideWindow::showCount(int count) {
    toolTip_ = AlarmCountTitle(count);
    icon_ = CountIcon(count);
    if (tray_) {
        tray_->setToolTip(toolTip_);
        tray_->setIcon(icon_);
    }
}

void AlarmsOutsideWindow::announce(qint64, const QString& summary, const QString& text) {
    notifier_.notify(summary, text);
    // The setting is read at each alarm, so a change takes effect from the next one. An empty
    // callback plays nothing.
    if (ReadSetting(kAlarmSound).toBool() && playSound_)
        playSound_();
}
