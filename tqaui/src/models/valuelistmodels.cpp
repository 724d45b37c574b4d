/*
 * Exposes lists of strings, floats and doubles as item models on top of a shared ValueListModel
 * base. The base does the work on the rows through insertValue, removeValue, replaceValues and
 * storeValue; the methods here pass values on and emit the signals that belong to each type. The
 * push, append and prepend calls all end in insertAt, which signals only when the base reports
 * success.
 */
#include "tqaui/valuelistmodels.h"

// Every change that alters the row count is followed by sizeChanged and then the list
// signal; one that changed nothing (an index outside the list) emits neither.

StringListModel::StringListModel(QObject* parent) : ValueListModel(parent) {}
StringListModel::~StringListModel() = default;

void StringListModel::push_back(const QString& data) { append(data); }
void StringListModel::push_front(const QString& data) { prepend(data); }
// Returned by value, so a caller that edits the result leaves the model as it was.
QStringList StringListModel::stringList() const { return values_; }
void StringListModel::setStringList(const QStringList& list) { replaceValues(list); }

void StringListModel::insertAt(int index, QString data) {
  if (insertValue(index, data)) emit sizeChanged();
}
// size() is one past the last row, which makes the insertion an append.
void StringListModel::append(QString data) { insertAt(size(), data); }
void StringListModel::prepend(QString data) { insertAt(0, data); }

// Removes the first match only: taking "a" from a, b, a leaves b, a. The result tells whether the
// value was found.
bool StringListModel::remove(QString value) {
  const int i = indexOf(value);
  if (i < 0) return false;
  removeAt(i);
  return true;
}

void StringListModel::removeAt(int index) {
  if (removeValue(index)) emit sizeChanged();
}

void StringListModel::removeAll() {
  replaceValues({});
  emit sizeChanged();
}

// The comparison is exact and case-sensitive, as in indexOf.
bool StringListModel::contains(QString value) { return values_.contains(value); }
int StringListModel::indexOf(QString value) { return static_cast<int>(values_.indexOf(value)); }
QString StringListModel::at(int index) { return valueAt(index); }

FloatListModel::FloatListModel(QObject* parent) : ValueListModel(parent) {}
FloatListModel::~FloatListModel() = default;

// The variant is converted before storeValue checks the index and role; a refusal by storeValue
// returns false and emits nothing.
bool FloatListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!storeValue(index, role, value.toFloat())) return false;
  emit floatListChanged();
  return true;
}

void FloatListModel::push_back(float data) { append(data); }
void FloatListModel::push_front(float data) { prepend(data); }
QList<float> FloatListModel::floatList() const { return values_; }
void FloatListModel::setFloatList(const QList<float>& list) { replaceValues(list); }
void FloatListModel::append(float data) { insertAt(size(), data); }
void FloatListModel::prepend(float data) { insertAt(0, data); }

void FloatListModel::insertAt(int index, float data) {
  if (insertValue(index, data)) rowsChanged();
}

void FloatListModel::removeAt(int index) {
  if (removeValue(index)) rowsChanged();
}

void FloatListModel::removeAll() {
  replaceValues({});
  rowsChanged();
}

// Runs after the base has changed the rows, so a slot on either signal reads the new list.
void FloatListModel::rowsChanged() {
  emit sizeChanged();
  emit floatListChanged();
}

float FloatListModel::at(int index) { return valueAt(index); }

DoubleListModel::DoubleListModel(QObject* parent) : ValueListModel(parent) {}
DoubleListModel::~DoubleListModel() = default;

bool DoubleListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!storeValue(index, role, value.toDouble())) return false;
  // Tells views to redraw this one cell for the written role; doubleListChanged then serves
  // whoever uses the list as a whole. The row count is unchanged, so sizeChanged is not needed.
  emit dataChanged(index, index, {role});
  emit doubleListChanged();
  return true;
}

void DoubleListModel::push_back(double data) { append(data); }
void DoubleListModel::push_front(double data) { prepend(data); }
QList<double> DoubleListModel::doubleList() const { return values_; }
void DoubleListModel::setDoubleList(const QList<double>& list) { replaceValues(list); }
void DoubleListModel::append(double data) { insertAt(size(), data); }
void DoubleListModel::prepend(double data) { insertAt(0, data); }

void DoubleListModel::insertAt(int index, double data) {
  if (insertValue(index, data)) rowsChanged();
}

void DoubleListModel::removeAt(int index) {
  if (removeValue(index)) rowsChanged();
}

void DoubleListModel::removeAll() {
  replaceValues({});
  rowsChanged();
}

void DoubleListModel::rowsChanged() {
  emit sizeChanged();
  emit doubleListChanged();
}

double DoubleListModel::at(int index) { return valueAt(index); }
