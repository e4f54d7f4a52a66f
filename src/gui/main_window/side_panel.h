#pragma once

#include <QWidget>

class OutlineShape;
class QLabel;
struct ThemeColours;

// The strip at the window's right: the logo (a double click opens the product's web site) and the banner in
// an outlined shape; a press on the shape asks for the Main page.
class SidePanel : public QWidget {
    Q_OBJECT
  public:
    explicit SidePanel(QWidget* parent = nullptr);

    void applyTheme(const ThemeColours& theme);

  signals:
    void mainPageRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    OutlineShape* KELShape = nullptr;
    QLabel* ImgLogo = nullptr;
};
