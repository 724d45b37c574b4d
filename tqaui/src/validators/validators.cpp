/*
 * Extends Qt's integer and double validators: one also demands a multiple of an increment, the
 * other can accept an empty text. Each adds its own test around the base class check, and its
 * setters emit changed so that users of the validator can check their text again.
 */
#include "tqaui/validators.h"

#include <limits>

IntValidatorEx::IntValidatorEx(QObject* parent)
    : IntValidatorEx(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1, parent) {}

IntValidatorEx::IntValidatorEx(int bottom, int top, int increment, QObject* parent)
    : QIntValidator(bottom, top, parent), increment_(increment) {}

QValidator::State IntValidatorEx::validate(QString& input, int& pos) const {
  const State state = QIntValidator::validate(input, pos);
  // An increment of 0 turns the step test off, which also keeps the remainder below from dividing
  // by zero.
  if (state != Acceptable || increment_ == 0) return state;
  // In 64 bits: the smallest int divided by -1 traps in 32.
  const qint64 value = locale().toInt(input);
  // With increment 5, 15 is Acceptable and 12 is Intermediate, so typing can go on to 120.
  // Multiples count from zero, not from the bottom of the range.
  return value % qint64{increment_} != 0 ? Intermediate : Acceptable;
}

int IntValidatorEx::increment() const { return increment_; }

void IntValidatorEx::setIncrement(int increment) {
  if (increment == increment_) return;
  increment_ = increment;
  emit incrementChanged();
  emit changed();
}

void IntValidatorEx::setRangeEx(int bottom, int top, int increment) {
  setRange(bottom, top);
  setIncrement(increment);
}

DoubleValidatorEx::DoubleValidatorEx(QObject* parent)
    : DoubleValidatorEx(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), -1, parent) {}

DoubleValidatorEx::DoubleValidatorEx(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent) {}

QValidator::State DoubleValidatorEx::validate(QString& input, int& pos) const {
  // Has to precede the base check, which rates an empty text Intermediate.
  if (canBeEmpty_ && input.isEmpty()) return Acceptable;
  return QDoubleValidator::validate(input, pos);
}

bool DoubleValidatorEx::canBeEmpty() const { return canBeEmpty_; }

void DoubleValidatorEx::setCanBeEmpty(bool canBeEmpty) {
  if (canBeEmpty == canBeEmpty_) return;
  canBeEmpty_ = canBeEmpty;
  emit canBeEmptyChanged();
  emit changed();
}
