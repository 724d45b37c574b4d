#pragma once
// Validators for QML text inputs: whole numbers that are multiples of an increment, and
// floating-point numbers that may also be left empty.

#include <QDoubleValidator>
#include <QIntValidator>

#include "tqaui/export.h"

class TQAUI_API IntValidatorEx : public QIntValidator {
  Q_OBJECT
  Q_PROPERTY(int increment READ increment WRITE setIncrement NOTIFY incrementChanged)

 public:
  // The whole int range, increment 1.
  explicit IntValidatorEx(QObject* parent = nullptr);
  IntValidatorEx(int bottom, int top, int increment, QObject* parent);

  // What QIntValidator accepts is acceptable only when it is a multiple of the increment
  // (increment 0: every such text); otherwise intermediate.
  State validate(QString& input, int& pos) const override;

  int increment() const;
  void setIncrement(int increment);

  Q_INVOKABLE void setRangeEx(int bottom, int top, int increment);

 signals:
  void incrementChanged();

 private:
  int increment_;
};

class TQAUI_API DoubleValidatorEx : public QDoubleValidator {
  Q_OBJECT
  Q_PROPERTY(bool canBeEmpty READ canBeEmpty WRITE setCanBeEmpty NOTIFY canBeEmptyChanged)

 public:
  // The whole finite double range, no limit on decimals.
  explicit DoubleValidatorEx(QObject* parent = nullptr);
  DoubleValidatorEx(double bottom, double top, int decimals, QObject* parent);

  State validate(QString& input, int& pos) const override;

  bool canBeEmpty() const;
  void setCanBeEmpty(bool canBeEmpty);

 signals:
  void canBeEmptyChanged();

 private:
  bool canBeEmpty_ = false;
};
