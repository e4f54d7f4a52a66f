/*
 * A QLineEdit for numbers. Its private validator refuses keystrokes that cannot lead to an
 * in-range number, and it reads the range that setRange stores and the box's whole-number flag on
 * every check. value() parses the text in the current locale, then in the C locale. Edits that
 * leave an acceptable text emit valueEdited.
 */
#include "gui/common/number_box.h"

#include <QLocale>
#include <QValidator>

class NumberBox::Validator : public QValidator {
  public:
    explicit Validator(NumberBox* box) : QValidator(box), box_(box) {}

    std::optional<double> minimum, maximum;

    // The number a text holds; both the locale's decimal separator and the point are taken.
    static std::optional<double> parse(QString text) {
        text = text.trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double v = QLocale().toDouble(text, &ok);
        if (ok)
            return v;
        const double c = QLocale::c().toDouble(text, &ok);
        return ok ? std::optional(c) : std::nullopt;
    }

    State validate(QString& input, int&) const override {
        const QString text = input.trimmed();
        if (text.isEmpty())
            return Acceptable;
        const QChar point = QLocale().decimalPoint().at(0);
        // With a minimum of zero or more, a leading minus can never start an allowed number, so it
        // is refused as typed.
        const bool negativeAllowed = !minimum || *minimum < 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isDigit())
                continue;
            if (c == '-' && i == 0 && negativeAllowed)
                continue;
            if ((c == point || c == '.') && !box_->wholeNumbers())
                continue;
            return Invalid;
        }
        // At most one decimal separator in all: in a comma locale, "1,2.3" counts two and is
        // refused.
        if (text.count(point) + (point == '.' ? 0 : text.count('.')) > 1)
            return Invalid;
        const std::optional<double> v = parse(text);
        if (!v)
            return Intermediate;  // "-", "-.", "."
        if (maximum && *v > *maximum)
            return Invalid;
        // Below a non-negative minimum more digits can still reach it, so with minimum 10 a typed
        // "1" may become "15". Below a negative minimum, appending only moves further away.
        if (minimum && *v < *minimum)
            return *minimum < 0 ? Invalid : Intermediate;
        return Acceptable;
    }

  private:
    NumberBox* box_;
};

NumberBox::NumberBox(QWidget* parent) : QLineEdit(parent), validator_(new Validator(this)) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(validator_);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        int pos = 0;
        QString copy = text;
        if (validator_->validate(copy, pos) == QValidator::Acceptable)
            emit valueEdited(value());
    });
}

void NumberBox::setRange(std::optional<double> minimum, std::optional<double> maximum) {
    validator_->minimum = minimum;
    validator_->maximum = maximum;
}

void NumberBox::setWholeNumbers(bool whole) {
    whole_ = whole;
}

QVariant NumberBox::value() const {
    const std::optional<double> v = Validator::parse(text());
    if (!v)
        return QVariant();
    if (whole_)
        return QVariant(qlonglong(*v));
    return QVariant(*v);
}

QString NumberBox::textOf(const QVariant& value) const {
    if (value.isNull())
        return QString();
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    if (whole_)
        return QString::number(qlonglong(v));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Twelve significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3.
    return locale.toString(v, 'g', 12);
}

void NumberBox::setValue(const QVariant& value) {
    // A box being typed in keeps its text (and cursor) while it says the same number.
    const QVariant shown = this->value();
    // When both are null, the text is kept only if it is blank, so an incomplete "-" is cleared.
    // When both are numbers, equal doubles keep "1.50" as typed instead of turning it into "1.5".
    if (shown.isNull() == value.isNull() &&
        (shown.isNull() ? text().trimmed().isEmpty() : shown.toDouble() == value.toDouble()))
        return;
    setText(textOf(value));
}
