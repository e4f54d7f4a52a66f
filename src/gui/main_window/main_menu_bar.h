#pragma once

#include <QWidget>

class QToolBar;
class TMainFRM;
struct ThemeColours;

// The main window's menu bar: a tool bar of drop-down menus whose entries call the window's handlers.
class MainMenuBar : public QWidget {
    Q_OBJECT
  public:
    explicit MainMenuBar(TMainFRM* window);

    // The bar's gradient, outline and text colours.
    void applyTheme(const ThemeColours& theme);

  private:
    QMenu* addMenu(const char* name, const char* caption, const char* icon);
    void buildEntries(TMainFRM* window);

    QToolBar* ToolBarMenu = nullptr;
};
