#include "app/run_modes.h"

#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "app/general_error.h"
#include "app/paths.h"
#include "app/process_flags.h"
#include "app/signal_watcher.h"
#include "i18n/qt_text_translator.h"
#include "store/udm.h"
#include "ui/umain.h"

int RunServiceRole(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
    DictionaryQtTranslator qtTexts;
    QCoreApplication::installTranslator(&qtTexts);
    ServiceRole = true;
    TerminationSignalWatcher watcher;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &app,
                     &QCoreApplication::quit);
    auto dataModule = std::make_unique<TDM>();
    const int code = app.exec();
    dataModule.reset();
    return code;
}

int RunDesktopRole(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    DictionaryQtTranslator qtTexts;
    QApplication::installTranslator(&qtTexts);
    SetGeneralErrorPresenter([](const QString& message) {
        QMessageBox::critical(QApplication::activeWindow(), kApplicationTitle, message);
    });
    TerminationSignalWatcher watcher;
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &app, &QApplication::quit);
    auto dataModule = std::make_unique<TDM>();
    auto mainWindow = std::make_unique<TMainFRM>();
    mainWindow->show();
    const int code = app.exec();
    // The window goes first, then the data module.
    mainWindow.reset();
    dataModule.reset();
    SetGeneralErrorPresenter(nullptr);
    return code;
}
