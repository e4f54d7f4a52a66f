/*
 * Builds the main window's menu strip: a fixed-height widget holding one non-movable tool bar,
 * whose buttons each drop down a menu of entries wired to the window's handlers or page switches.
 * The constructor lays out the strip and then calls buildEntries, which calls addMenu once per
 * menu and AddAction once per entry, so the order on screen is the order of those calls.
 * applyTheme restyles the strip through a style sheet that selects by object name, so
 * "ControlBarMenu" and "ToolBarMenu" set here must match the selectors it writes.
 */
#include "gui/main_window/main_menu_bar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "core/foundation/show_help.h"
#include "core/i18n/translate_text.h"
#include "gui/common/theme_colours.h"
#include "gui/main_window/main_window.h"

namespace {

// Returns the new entry so the caller can connect its triggered signal in the same expression; the
// object name gives each entry a fixed name beside its caption.
QAction* AddAction(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

}  // namespace

MainMenuBar::MainMenuBar(TMainFRM* window) : QWidget(window) {
    setObjectName("ControlBarMenu");
    // A subclass of QWidget paints its style sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    // A fixed height of 28 pixels keeps the strip from stretching when the window's vertical
    // layout grows.
    setFixedHeight(28);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBarMenu = new QToolBar(TranslatableText("Main Menu"), this);
    ToolBarMenu->setObjectName("ToolBarMenu");
    ToolBarMenu->setMovable(false);
    // Text only is the bar's default; each menu button from addMenu switches itself to text beside
    // icon.
    ToolBarMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBarMenu);
    buildEntries(window);
}

QMenu* MainMenuBar::addMenu(const char* name, const char* caption, const char* icon) {
    // The menu's parent is the strip's parent widget rather than the button, and it carries the
    // given object name.
    auto* menu = new QMenu(caption, parentWidget());
    menu->setObjectName(name);
    auto* button = new QToolButton(ToolBarMenu);
    // The button's name is the menu's name plus "Button": "File1" gives "File1Button".
    button->setObjectName(QString(name) + "Button");
    button->setText(caption);
    // The icon comes from the resources by name: "menu-file" gives ":/images/menu-file.svg".
    button->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(icon))));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMenu(menu);
    // Instant popup opens the menu on a single press anywhere on the button, with no separate
    // arrow to hit.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMinimumWidth(65);
    ToolBarMenu->addWidget(button);
    return menu;
}

void MainMenuBar::buildEntries(TMainFRM* window) {
    QMenu* file = addMenu("File1", TranslatableText("File"), "menu-file");
    // Page entries go through ShowPage, which also refreshes the page when it is already the one
    // shown.
    connect(AddAction(file, "ActMain", TranslatableText("Main")), &QAction::triggered, window,
            [window] { window->ShowPage(MainPage::Main); });
    connect(AddAction(file, "ActTransceiver", TranslatableText("Transceiver")), &QAction::triggered, window,
            [window] { window->ShowPage(MainPage::Transceiver); });
    connect(AddAction(file, "ActSensors", TranslatableText("Sensors")), &QAction::triggered, window,
            [window] { window->ShowPage(MainPage::Sensors); });
    connect(AddAction(file, "ActAreas", TranslatableText("Areas")), &QAction::triggered, window,
            [window] { window->ShowPage(MainPage::Areas); });
    file->addSeparator();
    // Closing the window runs its close event and with it the window's saving and shutdown steps.
    connect(AddAction(file, "Exit1", TranslatableText("Exit")), &QAction::triggered, window, &QWidget::close);

    QMenu* reports = addMenu("Reports1", TranslatableText("Reports"), "menu-reports");
    connect(AddAction(reports, "RepSensorsLog", TranslatableText("Sensors Log")), &QAction::triggered, window,
            &TMainFRM::RepSensorsLogClick);
    connect(AddAction(reports, "RepSensorsValues", TranslatableText("Sensors Values")), &QAction::triggered,
            window, &TMainFRM::RepSensorsValuesClick);
    connect(AddAction(reports, "RepSensorsGraph", TranslatableText("Sensors Graph")), &QAction::triggered,
            window, &TMainFRM::RepSensorsGraphClick);
    reports->addSeparator();
    connect(AddAction(reports, "RepAuditTrail", TranslatableText("Audit Trail")), &QAction::triggered, window,
            &TMainFRM::repAuditTrailClick);
    QMenu* tools = addMenu("Tools1", TranslatableText("Tools"), "menu-tools");
    connect(AddAction(tools, "Exportsensorsdata1", TranslatableText("Export sensors data")),
            &QAction::triggered, window, &TMainFRM::Exportsensorsdata1Click);
    QMenu* definitions = addMenu("Definitions1", TranslatableText("Definitions"), "menu-definitions");
    connect(AddAction(definitions, "Configurations1", TranslatableText("Configurations")),
            &QAction::triggered, window, &TMainFRM::Configurations1Click);
    definitions->addSeparator();
    connect(AddAction(definitions, "Lingua1", TranslatableText("Language")), &QAction::triggered, window,
            &TMainFRM::Lingua1Click);
    QMenu* help = addMenu("Help1", TranslatableText("Help"), "menu-help");
    connect(AddAction(help, "About1", TranslatableText("About...")), &QAction::triggered, window,
            &TMainFRM::About1Click);
    // The Index entry needs nothing from the window: ShowHelp is called with no arguments.
    connect(AddAction(help, "Indice1", TranslatableText("Index")), &QAction::triggered, window,
            [] { ShowHelp(); });
}

void MainMenuBar::applyTheme(const ThemeColours& theme) {
    // A vertical gradient from the theme's start colour at the top to its end colour at the
    // bottom.
    const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
                                 .arg(theme.gradientStart.name(), theme.gradientEnd.name());
    // Hover uses the start colour passed through Lighten with 10 and the application palette's
    // window-text colour; hiding the menu indicator leaves each button with only its icon and
    // caption.
    setStyleSheet(QStringLiteral("#ControlBarMenu { background: %1; border-bottom: 1px solid %2; }"
                                 "#ToolBarMenu { background: transparent; border: none; spacing: 2px; }"
                                 "#ToolBarMenu QToolButton { color: %3; padding: 3px 10px; }"
                                 "#ToolBarMenu QToolButton:hover { background: %4; color: %5; }"
                                 "#ToolBarMenu QToolButton::menu-indicator { image: none; }")
                      .arg(gradient, theme.outline.name(), theme.toolbarText.name(),
                           Lighten(theme.gradientStart, 10).name(),
                           QGuiApplication::palette().color(QPalette::WindowText).name()));
}
