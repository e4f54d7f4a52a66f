/*
 * Hosts three roles of the program: the service, the unit install or removal, and the desktop
 * application. The service and the desktop role each build an application object, install the
 * dictionary translator and connect a termination-signal watcher to quit. They then run the event
 * loop, and the service or the station and its window are torn down after the loop returns.
 */
#include "app/run_modes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/general_error.h"
#include "app/hvandrelix_service.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/signal_watcher.h"
#include "app/station.h"
#include "i18n/qt_text_translator.h"
#include "service/unit_install.h"
#include "ui/umain.h"

namespace {

// Start-up failure and unit failure share 1; no display and a refused command line share 2.
constexpr int kExitStartUpFailed = 1;
constexpr int kExitNoDisplay = 2;
constexpr int kExitUnitFailed = 1;
constexpr int kExitUsage = 2;

// The service shows its main window on request, which needs a graphical application; without a display
// (a service started at boot) a plain one keeps it running.
bool DisplayAvailable() {
    // Any platform set in QT_QPA_PLATFORM counts, so "offscreen" makes a display here.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

}  // namespace

int RunServiceRole(int argc, char** argv) {
    // With a display the service gets a widget application able to show the window on request;
    // without one it gets a plain core application.
    std::unique_ptr<QCoreApplication> app = DisplayAvailable()
                                                ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
    // The window shown on request comes and goes; the service runs until it is stopped.
    if (auto* gui = qobject_cast<QApplication*>(app.get()))
        gui->setQuitOnLastWindowClosed(false);
    DictionaryQtTranslator qtTexts;
    QCoreApplication::installTranslator(&qtTexts);
    // The service-role flag is set before the service object is built.
    ServiceRole = true;
    TerminationSignalWatcher watcher;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, app.get(),
                     &QCoreApplication::quit);
    THVandrelixService service;
    // A failed start ends the role before the loop runs, with exit code 1.
    if (!service.ServiceStart())
        return kExitStartUpFailed;
    const int code = QCoreApplication::exec();
    service.ServiceStop();
    return code;
}

int RunUnitRole(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name; value(0) is the install or uninstall switch that main routed
    // here.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Any switch that is not the install one is taken as uninstall.
    const bool install = IsInstallSwitch(arguments.value(0));
    const QStringList rest = arguments.mid(1);
    // Only the single word "--system" may follow: "-install --system --force" is refused with exit
    // code 2.
    if (!rest.isEmpty() && rest != QStringList{"--system"}) {
        std::fprintf(stderr, "vandrelix: %s takes only --system, not %s\n", qPrintable(arguments.value(0)),
                     qPrintable(rest.join(' ')));
        return kExitUsage;
    }
    const UnitScope scope = rest.isEmpty() ? UnitScope::User : UnitScope::System;
    try {
        // The install is given this executable's path; uninstall needs only the scope.
        const QStringList done = install ? InstallServiceUnit(scope, QCoreApplication::applicationFilePath())
                                         : UninstallServiceUnit(scope);
        for (const QString& line : done)
            std::printf("%s\n", qPrintable(line));
        return 0;
    } catch (const UnitInstallError& e) {
        std::fprintf(stderr, "vandrelix: %s\n", e.what());
        return kExitUnitFailed;
    }
}

int RunDesktopRole(int argc, char** argv) {
    // Checked before QApplication is built, so a start without a display ends with a message, not
    // a toolkit failure.
    if (!DisplayAvailable()) {
        std::fprintf(stderr,
                     "vandrelix: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                     "Run the station unattended with: vandrelix --service\n"
                     "or give it a display, e.g. QT_QPA_PLATFORM=offscreen for a window nobody sees.\n");
        return kExitNoDisplay;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    DictionaryQtTranslator qtTexts;
    QApplication::installTranslator(&qtTexts);
    SetGeneralErrorPresenter([](const QString& message) {
        QMessageBox::critical(QApplication::activeWindow(), kApplicationTitle, message);
    });
    TerminationSignalWatcher watcher;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &app, &QApplication::quit);
    // The station is made before the window, which gets a pointer to it; the resets after the loop
    // tear them down in the reverse order.
    auto station = std::make_unique<Station>();
    auto mainWindow = std::make_unique<TMainFRM>(station.get());
    mainWindow->show();
    // Over the window, once the loop runs: the user sees the station it is about.
    if (const QString notice = station->StartUpNotice(); !notice.isEmpty())
        QTimer::singleShot(0, &app, [notice] { ReportGeneralError(notice); });
    const int code = app.exec();
    // The window goes first, then the station.
    mainWindow.reset();
    station.reset();
    // The presenter is cleared before the application object goes, since its message box needs the
    // application.
    SetGeneralErrorPresenter(nullptr);
    return code;
}
