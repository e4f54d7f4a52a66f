#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QToolButton;
class SensorStates;

// The band at the top of the Main page: how many sensors are in each state, each count a button that
// narrows the live grid to those sensors (clicked again, or All, shows every sensor again); then the
// transceiver's link, the database and the last quarter-hourly save.
class StatusBand : public QWidget {
    Q_OBJECT
  public:
    explicit StatusBand(const SensorStates* states, QWidget* parent = nullptr);

    void showTransceiverState(bool open);
    void showDatabaseState(bool connected);
    // The quarter-hourly save ended now.
    void showSave(bool stored);
    // The LiveGridModel filter chosen.
    int filter() const { return filter_; }
    // The counts show their number and sign only, their text in the hint: the band is too narrow.
    bool compact() const { return compact_; }

  signals:
    void filterChosen(int filter);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Count {
        QToolButton* button;
        int filter;
        const char* text;
    };
    void addCount(const char* name, int filter, const char* text, int state);
    void choose(int filter);
    void showCounts();

    const SensorStates* states_ = nullptr;
    std::vector<Count> counts_;
    QToolButton* all_ = nullptr;
    QLabel* link_ = nullptr;
    QLabel* database_ = nullptr;
    QLabel* save_ = nullptr;
    int filter_ = 0;
    bool compact_ = false;
};
