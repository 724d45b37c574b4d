/*
 * Keeps a list of QObject pointers as rows of a Qt item model, so that QML views can show them
 * through one "item" role. Additions funnel into insertAt and removals into takeRange, which pair
 * the change of items_ with the begin and end calls that views rely on and then emit sizeChanged.
 * The owning_ flag, passed in at construction, decides whether the remove methods and the
 * destructor also delete the objects; the detach methods never do. Null entries are allowed, so
 * deletion tests each pointer first.
 */
#include "tqaui/objectlistmodel.h"

#include <QJSEngine>

namespace {
constexpr int kItemRole = Qt::UserRole + 1;
}

ObjectListModel::ObjectListModel(QObject* parent) : ObjectListModel(true, parent) {}

ObjectListModel::ObjectListModel(bool owning, QObject* parent) : QAbstractListModel(parent), owning_(owning) {}

ObjectListModel::~ObjectListModel() {
  if (owning_) {
    for (QObject* item : items_) {
      // deleteLater leaves the object alive until its thread's event loop runs, so code still on
      // the call stack can finish using it.
      if (item) item->deleteLater();
    }
  }
}

int ObjectListModel::rowCount(const QModelIndex&) const { return static_cast<int>(items_.size()); }

QVariant ObjectListModel::data(const QModelIndex& index, int role) const {
  if (index.row() < 0 || index.row() >= items_.size()) return {};
  // Every role shows the object, except those whose value type the item-model contract
  // fixes (views and delegates would read a tooltip, a size or a colour out of it).
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::StatusTipRole:
    case Qt::WhatsThisRole:
    case Qt::SizeHintRole:
    case Qt::FontRole:
    case Qt::TextAlignmentRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::CheckStateRole:
      return {};
    default:
      break;
  }
  return QVariant::fromValue<QObject*>(items_.at(index.row()));
}

QHash<int, QByteArray> ObjectListModel::roleNames() const { return {{kItemRole, "item"}}; }

int ObjectListModel::size() const { return static_cast<int>(items_.size()); }

bool ObjectListModel::owning() const { return owning_; }

void ObjectListModel::push_front(QObject* item) { insertAt(0, item); }
void ObjectListModel::push_back(QObject* item) { insertAt(size(), item); }
void ObjectListModel::append(QObject* item) { insertAt(size(), item); }
void ObjectListModel::prepend(QObject* item) { insertAt(0, item); }

// A negative index is dropped without a signal, while one past the end is clamped: with three
// rows, index 9 inserts at 3.
void ObjectListModel::insertAt(int index, QObject* item) {
  if (index < 0) return;
  if (index > size()) index = size();
  // The QML engine's collector must never delete an object a model holds.
  if (item) QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
  beginInsertRows(QModelIndex(), index, index);
  items_.insert(index, item);
  endInsertRows();
  emit sizeChanged();
}

// Removes the half-open range from begin up to but not including end. An end beyond the list is
// cut back, and an empty range returns before any signal, so removeAll on an empty model is
// silent.
void ObjectListModel::takeRange(int begin, int end, bool deleteObjects) {
  if (begin < 0 || end < 0 || begin >= size()) return;
  if (end > size()) end = size();
  if (begin >= end) return;
  // The model protocol wants the last row included, hence end - 1: a range of 1 to 3 announces
  // rows 1 and 2.
  beginRemoveRows(QModelIndex(), begin, end - 1);
  if (deleteObjects) {
    for (int i = begin; i < end; ++i) {
      if (items_.at(i)) items_.at(i)->deleteLater();
    }
  }
  items_.remove(begin, end - begin);
  endRemoveRows();
  emit sizeChanged();
}

bool ObjectListModel::takeFirst(QObject* item, bool deleteObject) {
  const int i = indexOf(item);
  if (i < 0) return false;
  takeRange(i, i + 1, deleteObject);
  return true;
}

bool ObjectListModel::remove(QObject* item) { return takeFirst(item, owning_); }

// Checked first: index + 1 must not overflow.
void ObjectListModel::removeAt(int index) {
  if (index >= 0 && index < size()) takeRange(index, index + 1, owning_);
}

void ObjectListModel::removeRange(int begin, int end) { takeRange(begin, end, owning_); }

// The object keeps the C++ ownership set by insertAt, so after this the caller has to see to its
// deletion.
bool ObjectListModel::detach(QObject* item) { return takeFirst(item, false); }

void ObjectListModel::detachAt(int index) {
  if (index >= 0 && index < size()) takeRange(index, index + 1, false);
}

void ObjectListModel::detachRange(int begin, int end) { takeRange(begin, end, false); }

void ObjectListModel::removeAll() { takeRange(0, size(), owning_); }

void ObjectListModel::detachAll() { takeRange(0, size(), false); }

QObject* ObjectListModel::at(int index) {
  if (index < 0 || index >= size()) return nullptr;
  return items_.at(index);
}

bool ObjectListModel::contains(QObject* item) { return items_.contains(item); }

int ObjectListModel::indexOf(QObject* item) { return static_cast<int>(items_.indexOf(item)); }

void ObjectListModel::move(int fromIndex, int toIndex) {
  if (fromIndex < 0 || fromIndex >= size() || toIndex < 0 || toIndex >= size() || fromIndex == toIndex) return;
  // The model protocol names the row in front of which the moved row lands.
  const int destination = toIndex < fromIndex ? toIndex : toIndex + 1;
  beginMoveRows(QModelIndex(), fromIndex, fromIndex, QModelIndex(), destination);
  items_.move(fromIndex, toIndex);
  endMoveRows();
}

OwningObjectListModel::OwningObjectListModel(QObject* parent) : ObjectListModel(true, parent) {}

NonOwningObjectListModel::NonOwningObjectListModel(QObject* parent) : ObjectListModel(false, parent) {}
