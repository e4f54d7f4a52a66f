#pragma once

#include <QLineEdit>
#include <QVariant>
#include <optional>

// A right-aligned box for a number without spin buttons. An empty box means no value. A range, when
// given, cannot be typed past; whole-number boxes take no decimals. What the user types is announced at
// once (valueEdited) whenever the text is a complete number or empty.
class NumberBox : public QLineEdit {
    Q_OBJECT
  public:
    explicit NumberBox(QWidget* parent = nullptr);

    void setRange(std::optional<double> minimum, std::optional<double> maximum);
    void setWholeNumbers(bool whole);
    bool wholeNumbers() const { return whole_; }

    // The value shown: null when empty or incomplete.
    QVariant value() const;
    // Shows a value (null: empty) without announcing it.
    void setValue(const QVariant& value);
    // The text a value is shown with.
    QString textOf(const QVariant& value) const;

  signals:
    void valueEdited(const QVariant& value);

  private:
    class Validator;
    Validator* validator_ = nullptr;
    bool whole_ = false;
};
