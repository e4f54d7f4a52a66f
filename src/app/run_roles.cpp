#include "app/run_roles.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/launcher.h"
#include "app/service_role.h"
#include "core/foundation/add_message.h"
#include "core/foundation/general_error.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/termination_signal_watcher.h"
#include "core/i18n/qt_text_translator.h"
#include "core/i18n/translate_text.h"
#include "core/reports/export_command.h"
#include "core/reports/report_command.h"
#include "core/service/service_control.h"
#include "core/service/station_instance_guard.h"
#include "core/service/unit_install.h"
#include "core/station/station.h"
#include "core/upgrade/upgrade_check.h"
#include "gui/common/bring_to_front.h"
#include "gui/main_window/alarms_outside_window.h"
#include "gui/main_window/freedesktop_notifier.h"
#include "gui/main_window/main_window.h"

namespace {

constexpr int kExitStartUpFailed = 1;
constexpr int kExitNoDisplay = 2;
constexpr int kExitUnitFailed = 1;
constexpr int kExitUsage = 2;

// The service shows its main window on request, which needs a graphical application; without a display
// (a service started at boot) a plain one keeps it running.
bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

thread_local bool inToolkitNote = false;

void ToolkitNotesToDebugLog(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vandrelix: %s\n", message.toLocal8Bit().constData());
        std::abort();
    }
    if (inToolkitNote)
        return;
    inToolkitNote = true;
    AddMessage(mkDebug, "Qt: " + message);
    inToolkitNote = false;
}

// Ends every modal box and dialog, innermost first, as if cancelled: each loop returns once control is
// back in it, and the code after it runs on (asking nothing more, see ShowMessageBox).
void CloseModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QWidget* previous = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // One that refuses to go is left; the loop still ends when its caller returns.
        if (modal == previous)
            break;
        previous = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
    }
}

// A stop request ends the role's loop even from inside a modal box, which would otherwise wait for a user
// who is not there.
void QuitOnTermination(const TerminationSignalWatcher& watcher, QCoreApplication& app) {
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &app, [] {
        CloseModalWindows();
        QCoreApplication::quit();
    });
}

// This start found the station of its program folder running in another process: says so, with what
// follows, and ends with the code given.
int EndBesideRunningStation(const char* rest, int code) {
    std::fprintf(stderr, "vandrelix: %s already runs for this program folder (%s)%s\n", kApplicationTitle,
                 qPrintable(QDir::toNativeSeparators(ProgramDir())), rest);
    return code;
}

}  // namespace

int RunServiceRole(int argc, char** argv) {
    // Remote report requests paint PDF pages, which needs a graphical application even without a
    // display.
    // Asked once: the offscreen platform set below would count as a display afterwards.
    const bool display = DisplayAvailable();
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app =
        display ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
    // The window shown on request comes and goes; the service runs until it is stopped.
    if (auto* gui = qobject_cast<QApplication*>(app.get()))
        gui->setQuitOnLastWindowClosed(false);
    DictionaryQtTranslator qtTexts;
    QCoreApplication::installTranslator(&qtTexts);
    ServiceRole = true;
    TerminationSignalWatcher watcher;
    QuitOnTermination(watcher, *app);
    // One station per program folder, shared with the desktop: a second one would open the same database and
    // port.
    StationInstanceGuard instanceGuard(ProgramDir());
    instanceGuard.setWindowAvailable(display);
    if (instanceGuard.claimQuietly() == StationInstanceGuard::Claim::Held)
        return EndBesideRunningStation("; this start ends.", kExitAlreadyRuns);
    THVandrelixService service;
    // A desktop start the launcher could not bring to the service (no control socket) comes this way.
    QObject::connect(&instanceGuard, &StationInstanceGuard::handOverRequested, &service,
                     [&service] { service.serviceControl(SHOW_MAIN_WINDOW_CONTROL); });
    if (!service.ServiceStart())
        return kExitStartUpFailed;
    const int code = QCoreApplication::exec();
    service.ServiceStop();
    return code;
}

int RunUnitRole(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool install = IsInstallSwitch(arguments.value(0));
    const QStringList rest = arguments.mid(1);
    if (!rest.isEmpty() && rest != QStringList{"--system"}) {
        std::fprintf(stderr, "vandrelix: %s takes only --system, not %s\n", qPrintable(arguments.value(0)),
                     qPrintable(rest.join(' ')));
        return kExitUsage;
    }
    const UnitScope scope = rest.isEmpty() ? UnitScope::User : UnitScope::System;
    try {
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
    if (!DisplayAvailable()) {
        std::fprintf(
            stderr,
            "vandrelix: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
            "Run the station unattended with: vandrelix --service\n"
            "or give it a display, e.g. QT_QPA_PLATFORM=offscreen for a window nobody sees.\n");
        return kExitNoDisplay;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    // One station per program folder: a second one would open the same database and port.
    StationInstanceGuard instanceGuard(ProgramDir());
    switch (instanceGuard.claim()) {
        case StationInstanceGuard::Claim::HandedOver:
            std::printf("%s already runs; its window was brought to the front.\n", kApplicationTitle);
            return 0;
        case StationInstanceGuard::Claim::NoWindow:
            return EndBesideRunningStation(" as a service without a display; it cannot show its window here.",
                                           kExitNoWindow);
        case StationInstanceGuard::Claim::NoAnswer:
        case StationInstanceGuard::Claim::Held:
            return EndBesideRunningStation(" but does not answer; no second station was started.",
                                           kExitStartUpFailed);
        case StationInstanceGuard::Claim::First:
        case StationInstanceGuard::Claim::Unguarded:
            break;
    }
    DictionaryQtTranslator qtTexts;
    QApplication::installTranslator(&qtTexts);
    SetGeneralErrorPresenter([](const QString& message) {
        QMessageBox::critical(QApplication::activeWindow(), kApplicationTitle, message);
    });
    TerminationSignalWatcher watcher;
    QuitOnTermination(watcher, app);
    auto station = std::make_unique<Station>();
    auto mainWindow = std::make_unique<TMainFRM>(station.get());
    QObject::connect(&instanceGuard, &StationInstanceGuard::handOverRequested, mainWindow.get(),
                     [window = mainWindow.get()] { BringToFront(window); });
    FreedesktopNotifier notifier;
    auto outside = std::make_unique<AlarmsOutsideWindow>(station->alarmEvents(), mainWindow.get(), notifier,
                                                         [] { QApplication::beep(); });
    // Showing the window may open boxes of its own (a transceiver that is not found), before the loop runs.
    mainWindow->show();
    // Over the window, once the loop runs: the user sees the station it is about.
    if (const QString notice = station->startUpNotice(); !notice.isEmpty())
        QTimer::singleShot(0, &app, [notice] { ReportGeneralError(notice); });
    // A stop asked for before the loop runs finds no loop to end: the loop is not entered, and the window
    // closes as the loop's end would have closed it.
    int code = 0;
    if (TerminationRequested())
        mainWindow->close();
    else
        code = app.exec();
    // The window goes first, then the station.
    outside.reset();
    mainWindow.reset();
    station.reset();
    SetGeneralErrorPresenter(nullptr);
    return code;
}

int RunReportRole(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const std::optional<ReportCommand> command = ParseReportCommand(arguments, &error);
    if (!command) {
        std::fprintf(stderr, "vandrelix: %s\n", error.toLocal8Bit().constData());
        return kReportCommandRefused;
    }
    // Fonts and painting need a graphical application; a script has no display, and needs none.
    if (!DisplayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The script reads standard error for the one line that says what went wrong; the toolkit's own
    // notes (an unset runtime folder and the like) go to the debug log.
    qInstallMessageHandler(ToolkitNotesToDebugLog);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(kApplicationTitle);
    TKelDictionary dictionary;
    try {
        GetSettingsDir();
        Station::loadDictionary(dictionary);
    } catch (const std::exception& e) {
        // The report is still written, in English.
        std::fprintf(stderr, "vandrelix: %s %s\n",
                     TranslateText("Error loading application dictionary file.").toLocal8Bit().constData(),
                     e.what());
    }
    const int code = RunReportCommand(*command, &error);
    if (code != kReportCommandWritten)
        std::fprintf(stderr, "vandrelix: %s\n", error.toLocal8Bit().constData());
    SetCurrentDictionary(nullptr);
    return code;
}

int RunExportRole(int argc, char** argv, const char* usage) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
    // The user's language, as the window would speak it; without a dictionary the texts stay English.
    TKelDictionary dictionary;
    try {
        Station::loadDictionary(dictionary);
    } catch (const std::exception&) {
        SetCurrentDictionary(nullptr);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString error;
    const std::optional<ExportCommand> command =
        ParseExportCommand(QCoreApplication::arguments().mid(2), &error);
    if (!command) {
        err << "vandrelix: " << error << "\n\n" << usage;
        return kExportUsageError;
    }
    return RunExportCommand(*command, out, err);
}

int RunUpgradeCheck(int argc, char** argv) {
    // No station: a check must not open the port or the database a running service holds.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return ReportUpgradeCheck(Station::GetExeVersion(), out, err);
}
