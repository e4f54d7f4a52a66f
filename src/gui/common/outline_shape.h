#pragma once

#include <QColor>
#include <QWidget>

// A rounded-rectangle outline with no fill, drawn a few pixels inside the widget: the frame of the main
// window's side banner. A press on it is reported.
class OutlineShape : public QWidget {
    Q_OBJECT
  public:
    explicit OutlineShape(QWidget* parent = nullptr);

    QColor outlineColour() const { return colour_; }
    void setOutlineColour(const QColor& colour);

  signals:
    void pressed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QColor colour_{0x9A, 0x9A, 0x9A};
};
