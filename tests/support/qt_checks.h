#pragma once
// Checks for the Qt component library's tests: a log of a model's notifications and its
// own signals in the order they came, and QAbstractItemModelTester with its complaints
// turned into test failures.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QString>
#include <QStringList>

#include <memory>

namespace tqatest {

// Records "insert 3 3", "remove 2 4", "move 0 0 to 3", "reset", "data 1 1" and the
// watched signals by name, in order.
class SignalLog {
 public:
  explicit SignalLog(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
      entries.append(QStringLiteral("insert %1 %2").arg(first).arg(last));
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
      entries.append(QStringLiteral("remove %1 %2").arg(first).arg(last));
    });
    QObject::connect(model, &QAbstractItemModel::rowsMoved,
                     [this](const QModelIndex&, int first, int last, const QModelIndex&, int row) {
                       entries.append(QStringLiteral("move %1 %2 to %3").arg(first).arg(last).arg(row));
                     });
    QObject::connect(model, &QAbstractItemModel::modelReset, [this] { entries.append("reset"); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
      entries.append(QStringLiteral("data %1 %2").arg(a.row()).arg(b.row()));
    });
  }
  SignalLog() = default;

  template <class Object, class Signal>
  void watch(Object* object, Signal signal, const QString& name) {
    QObject::connect(object, signal, [this, name] { entries.append(name); });
  }

  // The entries so far, joined by ", ", and cleared.
  QString take() {
    const QString joined = entries.join(", ");
    entries.clear();
    return joined;
  }

  QStringList entries;
};

// QAbstractItemModelTester on a model for as long as this lives; each of its complaints
// fails the running test.
class ModelTester {
 public:
  explicit ModelTester(QAbstractItemModel* model) {
    previous_ = qInstallMessageHandler(&ModelTester::Handle);
    tester_ = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~ModelTester() {
    tester_.reset();
    qInstallMessageHandler(previous_);
  }
  ModelTester(const ModelTester&) = delete;
  ModelTester& operator=(const ModelTester&) = delete;

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && context.category && QByteArray(context.category) == "qt.modeltest") {
      ADD_FAILURE() << "model tester: " << message.toStdString();
    }
  }

  QtMessageHandler previous_ = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

}  // namespace tqatest
