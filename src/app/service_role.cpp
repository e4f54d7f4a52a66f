#include "app/service_role.h"

#include <QApplication>
#include <exception>

#include "core/foundation/add_message.h"
#include "core/foundation/general_error.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/service/control_socket.h"
#include "core/service/service_control.h"
#include "core/station/station.h"
#include "gui/main_window/main_window.h"

namespace {

// A service without a display runs a plain graphical application, which has no widgets.
bool CanShowWindow() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

THVandrelixService::THVandrelixService(QObject* parent) : QObject(parent) {}

THVandrelixService::~THVandrelixService() {
    ServiceStop();
}

bool THVandrelixService::ServiceStart() {
    station_ = std::make_unique<Station>();
    if (!station_->startUpCompleted()) {
        // Nobody watches an unattended station: a half-started one must show as failed to the service
        // manager, not run on without its database and link.
        AddMessage(mkWarning, TranslateText("The station could not start:") + " " + station_->startUpError());
        station_.reset();
        return false;
    }
    if (!station_->startUpNotice().isEmpty())
        AddMessage(mkWarning, station_->startUpNotice());
    ServiceControlServer& control = station_->openServiceControl();
    control.setWindowAvailable(CanShowWindow());
    connect(&control, &ServiceControlServer::controlReceived, this, &THVandrelixService::serviceControl);
    return true;
}

void THVandrelixService::ServiceStop() {
    // The window goes first (its close saves its layout), then the station.
    if (MainFRM) {
        MainFRM->close();
        delete MainFRM.data();
    }
    station_.reset();
}

bool THVandrelixService::serviceControl(int code) {
    if (code == SHOW_MAIN_WINDOW_CONTROL)
        showMainWindow();
    else if (code == kCloseMainWindowControl)
        closeMainWindow();
    return true;
}

void THVandrelixService::showMainWindow() {
    if (!station_)
        return;
    if (!CanShowWindow()) {
        AddMessage(mkWarning,
                   TranslateText("No display to show the main window on; the request is ignored."));
        return;
    }
    if (MainFRM || MainWindowExists()) {
        AddMessage(mkDebug, "Show main window: already shown, request ignored");
        return;
    }
    try {
        MainFRM = new TMainFRM(station_.get());
        MainFRM->setAttribute(Qt::WA_DeleteOnClose);
        connect(MainFRM, &QObject::destroyed, this,
                [] { AddMessage(mkInformation, TranslateText("Main window closed; the service runs on.")); });
        MainFRM->show();
        MainFRM->raise();
        MainFRM->activateWindow();
        AddMessage(mkInformation, TranslateText("Main window shown on request."));
    } catch (const std::exception& e) {
        // A window that failed to show is freed; the service runs on without it.
        ReportGeneralError(QString::fromUtf8(e.what()));
        delete MainFRM.data();
    }
}

void THVandrelixService::closeMainWindow() {
    if (MainFRM)
        MainFRM->close();
}
