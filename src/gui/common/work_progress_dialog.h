#pragma once

#include <QProgressDialog>
#include <QTimer>
#include <functional>

// The progress of a run on a worker: a label that tells how far it got, refreshed every tenth of a second,
// and a Cancel button (canceled). It shows itself only when the run takes a moment, so short runs do not
// flash a window.
class WorkProgressDialog : public QProgressDialog {
    Q_OBJECT
  public:
    WorkProgressDialog(const QString& title, std::function<QString()> text, QWidget* parent);

    // Takes the text again now.
    void refresh();

  private:
    std::function<QString()> text_;
    QTimer timer_;
};
