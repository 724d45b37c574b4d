#pragma once
// A list model of QObject pointers for QML views, with an ownership switch fixed at
// construction: an owning model schedules what it removes for deletion, a non-owning one
// never deletes. The detach operations take rows out without deleting, whatever the switch.

#include <QAbstractListModel>
#include <QList>
#include <QObject>

#include "tqaui/export.h"

class TQAUI_API ObjectListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int size READ size NOTIFY sizeChanged)
  Q_PROPERTY(bool owning READ owning CONSTANT)

 public:
  explicit ObjectListModel(QObject* parent);
  explicit ObjectListModel(bool owning = true, QObject* parent = nullptr);
  ~ObjectListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The object, under every role but the typed ones of the item-model contract (display
  // text, tooltip, status tip, what's this, size hint, font, alignment, colours, check
  // state); an invalid variant for a row outside the list.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  int size() const;
  bool owning() const;

 signals:
  void sizeChanged();

 public slots:
  void push_front(QObject* item);
  void push_back(QObject* item);
  void append(QObject* item);
  void prepend(QObject* item);
  // An index above the row count appends; a negative one is ignored.
  void insertAt(int index, QObject* item);
  bool remove(QObject* item);
  void removeAt(int index);
  void removeRange(int begin, int end);
  bool detach(QObject* item);
  void detachAt(int index);
  void detachRange(int begin, int end);
  void removeAll();
  void detachAll();

 public:
  // Null for an index outside the list.
  Q_INVOKABLE QObject* at(int index);
  Q_INVOKABLE bool contains(QObject* item);
  Q_INVOKABLE int indexOf(QObject* item);
  Q_INVOKABLE void move(int fromIndex, int toIndex);

 protected:
  QHash<int, QByteArray> roleNames() const override;

 private:
  // Rows begin..end-1 out, each scheduled for deletion when asked; a range that starts
  // outside the list, or is empty once clamped to it, changes nothing.
  void takeRange(int begin, int end, bool deleteObjects);
  bool takeFirst(QObject* item, bool deleteObject);

  QList<QObject*> items_;
  bool owning_;
};

class TQAUI_API OwningObjectListModel : public ObjectListModel {
  Q_OBJECT
 public:
  explicit OwningObjectListModel(QObject* parent = nullptr);
};

class TQAUI_API NonOwningObjectListModel : public ObjectListModel {
  Q_OBJECT
 public:
  explicit NonOwningObjectListModel(QObject* parent = nullptr);
};
