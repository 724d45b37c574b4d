#pragma once
// List models of plain values (text, 32-bit and 64-bit floats) under the one role
// "modelData". The row bookkeeping is one template; each model adds its own signals,
// which follow each change in the order QML bindings expect.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include "tqaui/export.h"

// The rows and the model protocol around changing them; no meta-object of its own, so the
// models' signals and methods keep their own order. An operation whose index lies outside
// the list changes nothing and answers false, so that the model emits nothing either.
template <class T>
class ValueListModel : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(values_.size()); }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
    if (!validRow(index.row()) || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return QVariant::fromValue(values_.at(index.row()));
  }

  int size() const { return static_cast<int>(values_.size()); }

 protected:
  using QAbstractListModel::QAbstractListModel;

  QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "modelData"}}; }

  bool validRow(qsizetype row) const { return row >= 0 && row < values_.size(); }

  // An index above the row count appends; a negative one is refused.
  bool insertValue(int index, const T& value) {
    if (index < 0) return false;
    if (index > size()) index = size();
    beginInsertRows(QModelIndex(), index, index);
    values_.insert(index, value);
    endInsertRows();
    return true;
  }

  bool removeValue(int index) {
    if (!validRow(index)) return false;
    beginRemoveRows(QModelIndex(), index, index);
    values_.remove(index);
    endRemoveRows();
    return true;
  }

  void replaceValues(const QList<T>& values) {
    beginResetModel();
    values_ = values;
    endResetModel();
  }

  // The value at a row, a default one outside the list.
  T valueAt(int index) const { return validRow(index) ? values_.at(index) : T(); }

  bool storeValue(const QModelIndex& index, int role, const T& value) {
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !validRow(index.row())) return false;
    values_[index.row()] = value;
    return true;
  }

  QList<T> values_;
};

class TQAUI_API StringListModel : public ValueListModel<QString> {
  Q_OBJECT
  Q_PROPERTY(int size READ size NOTIFY sizeChanged)
  Q_PROPERTY(QStringList stringList READ stringList WRITE setStringList NOTIFY sizeChanged)

 public:
  explicit StringListModel(QObject* parent = nullptr);
  ~StringListModel() override;

  void push_back(const QString& data);
  void push_front(const QString& data);

  QStringList stringList() const;
  // A model reset, and no signal of its own.
  void setStringList(const QStringList& list);

  Q_INVOKABLE void insertAt(int index, QString data);
  Q_INVOKABLE void append(QString data);
  Q_INVOKABLE void prepend(QString data);
  Q_INVOKABLE bool remove(QString value);
  Q_INVOKABLE void removeAt(int index);
  Q_INVOKABLE void removeAll();
  Q_INVOKABLE bool contains(QString value);
  Q_INVOKABLE int indexOf(QString value);
  // An empty text outside the list.
  Q_INVOKABLE QString at(int index);

 signals:
  void sizeChanged();
};

class TQAUI_API FloatListModel : public ValueListModel<float> {
  Q_OBJECT
  Q_PROPERTY(int size READ size NOTIFY sizeChanged)
  Q_PROPERTY(QList<float> floatList READ floatList WRITE setFloatList NOTIFY floatListChanged)

 public:
  explicit FloatListModel(QObject* parent = nullptr);
  ~FloatListModel() override;

  // Stores the value converted with toFloat() and emits floatListChanged, no dataChanged.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  void push_back(float data);
  void push_front(float data);

  QList<float> floatList() const;
  void setFloatList(const QList<float>& list);

  Q_INVOKABLE void append(float data);
  Q_INVOKABLE void prepend(float data);
  Q_INVOKABLE void insertAt(int index, float data);
  Q_INVOKABLE void removeAt(int index);
  Q_INVOKABLE void removeAll();
  // 0 outside the list.
  Q_INVOKABLE float at(int index);

 signals:
  void sizeChanged();
  void floatListChanged();

 private:
  void rowsChanged();
};

class TQAUI_API DoubleListModel : public ValueListModel<double> {
  Q_OBJECT
  Q_PROPERTY(int size READ size NOTIFY sizeChanged)
  Q_PROPERTY(QList<double> doubleList READ doubleList WRITE setDoubleList NOTIFY doubleListChanged)

 public:
  explicit DoubleListModel(QObject* parent = nullptr);
  ~DoubleListModel() override;

  // Stores the value converted with toDouble(), then dataChanged and doubleListChanged.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  void push_back(double data);
  void push_front(double data);

  QList<double> doubleList() const;
  void setDoubleList(const QList<double>& list);

  Q_INVOKABLE void append(double data);
  Q_INVOKABLE void prepend(double data);
  Q_INVOKABLE void insertAt(int index, double data);
  Q_INVOKABLE void removeAt(int index);
  Q_INVOKABLE void removeAll();
  // 0 outside the list.
  Q_INVOKABLE double at(int index);

 signals:
  void sizeChanged();
  void doubleListChanged();

 private:
  void rowsChanged();
};
