// The increment and empty-text validators against the answers of the Qt validators they
// extend.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <climits>
#include <vector>

#include "tqaui/validators.h"

namespace {

// Runs short texts through both validators and compares the State with the expected one, and in
// places with what the plain Qt validator says of the same text. A table covers range and
// increment up to the ends of int, while signal counts show that setting an increment or flag to
// the value it already has stays silent.
QValidator::State Validate(const QValidator& validator, QString text) {
  // validate() takes text and position by reference and may change them, so it works on the copy
  // of the text and a local position.
  int pos = 0;
  return validator.validate(text, pos);
}

TEST(IntValidatorEx, MultiplesOfTheIncrement) {
  struct Case {
    int bottom, top, increment;
    const char* text;
    QValidator::State state;
  };
  // 17 leaves 2 by 5, while 105 is a multiple but above top. Increment 0 turns the check for
  // multiples off, and the sign of an increment does not matter: 8 fits -4.
  const std::vector<Case> cases = {
      {0, 100, 5, "15", QValidator::Acceptable},
      {0, 100, 5, "17", QValidator::Intermediate},
      {0, 100, 5, "105", QValidator::Intermediate},
      {0, 100, 5, "", QValidator::Intermediate},
      {0, 100, 0, "17", QValidator::Acceptable},
      {0, 100, 0, "105", QValidator::Intermediate},
      {-100, 100, 4, "-8", QValidator::Acceptable},
      {-100, 100, 4, "-6", QValidator::Intermediate},
      {-100, 100, -4, "8", QValidator::Acceptable},
      // The remainder of the smallest int by -1 traps in 32 bits.
      {INT_MIN, INT_MAX, -1, "-2147483648", QValidator::Acceptable},
      {INT_MIN, INT_MAX, INT_MIN, "-2147483648", QValidator::Acceptable},
      {INT_MIN, INT_MAX, INT_MIN, "2147483647", QValidator::Intermediate},
  };
  for (const Case& c : cases) {
    IntValidatorEx validator(c.bottom, c.top, c.increment, nullptr);
    validator.setLocale(QLocale::c());
    EXPECT_EQ(Validate(validator, c.text), c.state) << c.text << " increment " << c.increment;
    // What the Qt validator refuses stays refused as it says.
    const QValidator::State base = Validate(QIntValidator(c.bottom, c.top, nullptr), c.text);
    // Where Qt accepts a text the increment may still make it Intermediate, as with 17 by 5, so
    // only the other answers have to agree.
    if (base != QValidator::Acceptable) {
      EXPECT_EQ(base, c.state) << c.text;
    }
  }
}

TEST(IntValidatorEx, DefaultsAndSignals) {
  IntValidatorEx validator(nullptr);
  EXPECT_EQ(validator.bottom(), INT_MIN);
  EXPECT_EQ(validator.top(), INT_MAX);
  EXPECT_EQ(validator.increment(), 1);
  QSignalSpy increment(&validator, &IntValidatorEx::incrementChanged);
  QSignalSpy changed(&validator, &QValidator::changed);
  validator.setRangeEx(0, 10, 1);
  // The increment passed is the default 1, so only the range changes.
  EXPECT_EQ(increment.count(), 0);
  EXPECT_EQ(validator.top(), 10);
  // The test leaves open how often a new range signals; this count is the base for the one signal
  // that the increment adds.
  const int rangeChanges = static_cast<int>(changed.count());
  validator.setIncrement(3);
  validator.setIncrement(3);
  EXPECT_EQ(increment.count(), 1);
  EXPECT_EQ(changed.count(), rangeChanges + 1);
  validator.setRangeEx(0, 10, 2);
  EXPECT_EQ(validator.increment(), 2);
  EXPECT_EQ(increment.count(), 2);
  EXPECT_EQ(validator.property("increment").toInt(), 2);
}

TEST(DoubleValidatorEx, EmptyTextWhenAllowed) {
  DoubleValidatorEx validator(1.0, 5.0, 2, nullptr);
  validator.setLocale(QLocale::c());
  QSignalSpy canBeEmpty(&validator, &DoubleValidatorEx::canBeEmptyChanged);
  QSignalSpy changed(&validator, &QValidator::changed);
  // Kept so that the end of the test can show the same answer coming back once the flag is
  // cleared.
  const QValidator::State emptyBefore = Validate(validator, "");
  EXPECT_NE(emptyBefore, QValidator::Acceptable);
  validator.setCanBeEmpty(true);
  validator.setCanBeEmpty(true);
  EXPECT_EQ(canBeEmpty.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  // 0 lies outside the range; the empty text is acceptable all the same.
  EXPECT_EQ(Validate(validator, ""), QValidator::Acceptable);
  // The flag concerns the empty text alone; other text still gets the answer of QDoubleValidator.
  EXPECT_EQ(Validate(validator, "abc"), Validate(QDoubleValidator(1.0, 5.0, 2, nullptr), "abc"));
  EXPECT_EQ(Validate(validator, "2.5"), QValidator::Acceptable);
  validator.setCanBeEmpty(false);
  EXPECT_EQ(Validate(validator, ""), emptyBefore);

  DoubleValidatorEx unlimited(nullptr);
  // The largest finite double on either side, so the default range shuts out no finite number.
  EXPECT_EQ(unlimited.bottom(), -1.7976931348623157e308);
  EXPECT_EQ(unlimited.top(), 1.7976931348623157e308);
  EXPECT_EQ(unlimited.decimals(), -1);
  EXPECT_FALSE(unlimited.canBeEmpty());
}

}  // namespace
