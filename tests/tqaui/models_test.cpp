// The object and value list models and the palette model, through the model protocol as
// views see it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QSignalSpy>
#include <QStringListModel>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "qt_checks.h"
#include "tqaui/objectlistmodel.h"
#include "tqaui/palettemodel.h"
#include "tqaui/valuelistmodels.h"

namespace {

using tqatest::ModelTester;
using tqatest::SignalLog;

// An index of a row past the end of the model asked: what a stale delegate may hold.
QModelIndex ForeignIndex(int row) {
  // The model is static because a QModelIndex holds only a bare pointer to its model, so the index
  // stays usable after the return. With ten rows, `row` must be 0 to 9: anything else gives an
  // invalid index, which tests a different case from a valid index of a missing row.
  static QStringListModel rows(QStringList(10, "x"));
  return rows.index(row);
}

// A null receiver means the pending deletions of every object in this thread. They have to be
// asked for by event type, since no event loop runs here that would carry out a deleteLater().
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Five named objects, each reporting its destruction into `destroyed`.
struct Objects {
  // The lambdas keep `this`, so an Objects must stay where it was built: a copy or a move would
  // leave them writing to the old one. Object i is named by its letter, 0 being A and 4 being E,
  // and reports the number i.
  Objects() {
    for (int i = 0; i < 5; ++i) {
      auto* o = new QObject;
      o->setObjectName(QString(QChar('A' + i)));
      QObject::connect(o, &QObject::destroyed, [this, i] { destroyed.push_back(i); });
      objects.push_back(o);
    }
  }
  ~Objects() {
    // Pending deletions run first, so that an object already given to deleteLater() is listed in
    // `destroyed` and the loop below doesn't delete it a second time.
    RunDeferredDeletes();
    for (size_t i = 0; i < objects.size(); ++i) {
      // Deleting an object appends its number to `destroyed` through the connection made in the
      // constructor. That is harmless here, as each pass searches the vector afresh and the
      // members outlive this body.
      if (std::find(destroyed.begin(), destroyed.end(), int(i)) == destroyed.end()) delete objects[i];
    }
  }
  QObject* operator[](int i) const { return objects[i]; }
  std::vector<QObject*> objects;
  std::vector<int> destroyed;
};

// Reads the rows through data() with role 257, as a delegate would, and joins the object names
// into one string. Rows holding A, E, B and C give "AEBC"; a null object shows as "-".
QString Names(ObjectListModel& model) {
  QString names;
  for (int i = 0; i < model.size(); ++i) {
    QObject* o = model.data(model.index(i), Qt::UserRole + 1).value<QObject*>();
    names += o ? o->objectName() : "-";
  }
  return names;
}

// `count` may be at most 5, because Objects::operator[] does no range check.
void Fill(ObjectListModel& model, const Objects& objects, int count) {
  for (int i = 0; i < count; ++i) model.append(objects[i]);
}

TEST(ObjectListModel, RolesOwnershipAndReading) {
  Objects objects;
  NonOwningObjectListModel model;
  ModelTester tester(&model);
  EXPECT_FALSE(model.owning());
  EXPECT_TRUE(OwningObjectListModel().owning());
  // The cast makes the argument a parent pointer rather than the owning flag the other tests pass.
  // A model built from a parent alone owns its objects.
  EXPECT_TRUE(ObjectListModel(static_cast<QObject*>(nullptr)).owning());
  // The call goes through the base class, where roleNames() is public whatever access the model
  // gives its override. 257 is Qt::UserRole + 1, the role Names() reads.
  EXPECT_EQ(static_cast<QAbstractItemModel&>(model).roleNames(), (QHash<int, QByteArray>{{257, "item"}}));
  Fill(model, objects, 3);
  // The engine's collector must leave every object that entered alone.
  EXPECT_EQ(QJSEngine::objectOwnership(objects[1]), QJSEngine::CppOwnership);
  EXPECT_EQ(model.at(2), objects[2]);
  // The edit role yields the object just as role 257 does, while the display and tooltip roles
  // yield an invalid variant.
  EXPECT_EQ(model.data(model.index(1), Qt::EditRole).value<QObject*>(), objects[1]);
  EXPECT_FALSE(model.data(model.index(1), Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.data(model.index(1), Qt::ToolTipRole).isValid());
  EXPECT_EQ(model.at(3), nullptr);
  EXPECT_EQ(model.at(-1), nullptr);
  // The index is valid in itself but names row 7 of a three-row list, so data() has to compare the
  // row with its own size instead of relying on isValid().
  EXPECT_FALSE(model.data(ForeignIndex(7), 257).isValid());
  EXPECT_TRUE(model.contains(objects[0]));
  EXPECT_FALSE(model.contains(objects[4]));
  EXPECT_EQ(model.indexOf(objects[2]), 2);
  EXPECT_EQ(model.indexOf(objects[4]), -1);
  // Reading by name goes through the meta object, as QML does, and so proves that `size` is a
  // declared property and not only a method.
  EXPECT_EQ(model.property("size").toInt(), 3);
}

// Each case starts from rows A..E (or as many as `rows`), runs one change and compares
// the rows after it and the notifications in order.
struct ChangeCase {
  const char* what;
  // Passed to Fill() as its count, so it can't exceed the five objects available.
  int rows;
  std::function<void(ObjectListModel&, const Objects&)> change;
  const char* names;
  // The expected SignalLog text: entries in order of emission, joined by commas, with first and
  // last row inclusive. An empty string demands that nothing was announced.
  const char* log;
};

TEST(ObjectListModel, ChangesAndTheirNotifications) {
  // Ranges are half open, with an end past the list cut back: removeRange(2, 100) on five rows
  // removes rows 2 to 4. A move down is announced by the row it lands before, counted before the
  // move, as Qt's beginMoveRows() wants it: move(0, 2) turns ABC into BCA and reports 3, while
  // move(2, 0) reports 0. With a pointer held twice, ABA loses its first A and leaves BA.
  const std::vector<ChangeCase> cases = {
      {"removeRange past the end is one notification", 5, [](auto& m, auto&) { m.removeRange(2, 100); }, "AB",
       "remove 2 4, size"},
      {"empty range", 5, [](auto& m, auto&) { m.removeRange(3, 3); }, "ABCDE", ""},
      {"removeAll on an empty list", 0, [](auto& m, auto&) { m.removeAll(); }, "", ""},
      {"detachAll", 3, [](auto& m, auto&) { m.detachAll(); }, "", "remove 0 2, size"},
      {"insertAt past the end appends", 3, [](auto& m, auto& o) { m.insertAt(99, o[4]); }, "ABCE",
       "insert 3 3, size"},
      {"insertAt 1", 3, [](auto& m, auto& o) { m.insertAt(1, o[4]); }, "AEBC", "insert 1 1, size"},
      {"prepend and push_front", 2, [](auto& m, auto& o) { m.prepend(o[3]); m.push_front(o[4]); }, "EDAB",
       "insert 0 0, size, insert 0 0, size"},
      {"push_back", 1, [](auto& m, auto& o) { m.push_back(o[2]); }, "AC", "insert 1 1, size"},
      {"move down announces the row after", 3, [](auto& m, auto&) { m.move(0, 2); }, "BCA", "move 0 0 to 3"},
      {"move up", 3, [](auto& m, auto&) { m.move(2, 0); }, "CAB", "move 2 2 to 0"},
      {"move onto itself or outside", 3, [](auto& m, auto&) { m.move(1, 1); m.move(0, 3); m.move(-1, 0); }, "ABC",
       ""},
      {"a pointer twice: remove takes the first", 2,
       [](auto& m, auto& o) { m.append(o[0]); EXPECT_TRUE(m.remove(o[0])); }, "BA",
       "insert 2 2, size, remove 0 0, size"},
      {"remove of a missing object", 2, [](auto& m, auto& o) { EXPECT_FALSE(m.remove(o[4])); }, "AB", ""},
      {"detach of a missing object", 2, [](auto& m, auto& o) { EXPECT_FALSE(m.detach(o[4])); }, "AB", ""},
      // Indices outside the list are ignored.
      {"removeAt and detachAt outside", 2,
       [](auto& m, auto&) { m.removeAt(2); m.removeAt(-1); m.detachAt(5); m.detachAt(-3); m.removeAt(INT_MAX); }, "AB", ""},
      {"negative insertAt", 2, [](auto& m, auto& o) { m.insertAt(-1, o[4]); }, "AB", ""},
      {"ranges outside or reversed", 5,
       [](auto& m, auto&) {
         // A negative start or a start at the size makes the whole call do nothing; only an end
         // that is too large is cut back. A reversed range is ignored by both the removing and the
         // detaching call.
         m.removeRange(-1, 2); m.removeRange(1, -2); m.removeRange(5, 9); m.removeRange(4, 2); m.detachRange(3, 1);
       },
       "ABCDE", ""},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Objects objects;
    NonOwningObjectListModel model;
    // The rows go in before the log is attached, so that the log holds only what the change under
    // test announces.
    Fill(model, objects, c.rows);
    ModelTester tester(&model);
    SignalLog log(&model);
    // sizeChanged goes into the same log as the row signals, which also fixes their order: the
    // size is announced after the rows have changed.
    log.watch(&model, &ObjectListModel::sizeChanged, "size");
    c.change(model, objects);
    EXPECT_EQ(Names(model), c.names);
    EXPECT_EQ(log.take(), c.log);
  }
}

// Which objects are destroyed once control returns to the event loop, by model kind.
TEST(ObjectListModel, RemovalDeletesOnlyWhenOwning) {
  struct Case {
    const char* what;
    bool owning;
    std::function<void(ObjectListModel&, const Objects&)> change;
    // Object numbers in order of destruction. Posted events are delivered in the order they were
    // posted, so this also checks the order in which the model scheduled the deletions.
    std::vector<int> destroyed;
  };
  const std::vector<Case> cases = {
      {"owning removeAt", true, [](auto& m, auto&) { m.removeAt(0); }, {0}},
      {"owning detachAt", true, [](auto& m, auto&) { m.detachAt(0); }, {}},
      {"owning remove", true, [](auto& m, auto& o) { m.remove(o[1]); }, {1}},
      {"owning detach", true, [](auto& m, auto& o) { m.detach(o[1]); }, {}},
      {"owning removeRange in row order", true, [](auto& m, auto&) { m.removeRange(1, 3); }, {1, 2}},
      {"owning detachRange", true, [](auto& m, auto&) { m.detachRange(0, 3); }, {}},
      {"owning removeAll", true, [](auto& m, auto&) { m.removeAll(); }, {0, 1, 2}},
      {"owning detachAll", true, [](auto& m, auto&) { m.detachAll(); }, {}},
      {"non-owning removeAt", false, [](auto& m, auto&) { m.removeAt(0); }, {}},
      {"non-owning removeAll", false, [](auto& m, auto&) { m.removeAll(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the model, so that the model goes first and never holds pointers to objects
    // already deleted by ~Objects().
    Objects objects;
    ObjectListModel model(c.owning);
    Fill(model, objects, 3);
    c.change(model, objects);
    // Deferred: what was removed is still there until the event loop runs.
    EXPECT_TRUE(objects.destroyed.empty());
    RunDeferredDeletes();
    EXPECT_EQ(objects.destroyed, c.destroyed);
    // Takes the remaining rows out without deleting them, which leaves their deletion to
    // ~Objects() even when the model is an owning one.
    model.detachAll();
  }
}

TEST(ObjectListModel, DestructionDeletesWhatAnOwningModelHolds) {
  for (bool owning : {true, false}) {
    Objects objects;
    // Held by pointer so that the test can destroy the model while the objects and the log are
    // still alive to record what happens.
    auto model = std::make_unique<ObjectListModel>(owning);
    Fill(*model, objects, 2);
    SignalLog log(model.get());
    log.watch(model.get(), &ObjectListModel::sizeChanged, "size");
    model.reset();
    // Destruction is silent: neither removed rows nor a new size may be announced, although two
    // rows were held.
    EXPECT_EQ(log.take(), "");
    RunDeferredDeletes();
    EXPECT_EQ(objects.destroyed, (owning ? std::vector<int>{0, 1} : std::vector<int>{}));
  }
}

TEST(StringListModel, ChangesAndTheirNotifications) {
  struct Case {
    const char* what;
    QStringList rows;
    std::function<void(StringListModel&)> change;
    QStringList after;
    const char* log;
  };
  // Unlike the object model, removeAll() on an empty list still announces a reset and a size.
  // setStringList() announces the reset alone, even when the row count changes. In the mixed case
  // "a" becomes p, a, then q goes in at row 2, then r at row 0, which gives the three insert
  // entries.
  const std::vector<Case> cases = {
      {"insertAt past the end appends", {"a", "b"}, [](auto& m) { m.insertAt(10, "c"); }, {"a", "b", "c"},
       "insert 2 2, size"},
      {"remove takes the first equal text", {"a", "A", "A"}, [](auto& m) { EXPECT_TRUE(m.remove("A")); },
       {"a", "A"}, "remove 1 1, size"},
      {"remove is case-sensitive", {"a", "A"}, [](auto& m) { EXPECT_FALSE(m.remove("b")); }, {"a", "A"}, ""},
      {"removeAll on an empty model still resets", {}, [](auto& m) { m.removeAll(); }, {}, "reset, size"},
      {"setStringList resets without sizeChanged", {"a"}, [](auto& m) { m.setStringList({"x", "y"}); },
       {"x", "y"}, "reset"},
      {"prepend, push_back, push_front", {"a"},
       [](auto& m) { m.prepend("p"); m.push_back("q"); m.push_front("r"); }, {"r", "p", "a", "q"},
       "insert 0 0, size, insert 2 2, size, insert 0 0, size"},
      {"indices outside the list", {"a"}, [](auto& m) { m.removeAt(1); m.removeAt(-1); m.insertAt(-1, "x"); },
       {"a"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringListModel model;
    // Set before the log exists, as this call announces a reset of its own that would otherwise
    // lead every expected log.
    model.setStringList(c.rows);
    ModelTester tester(&model);
    SignalLog log(&model);
    log.watch(&model, &StringListModel::sizeChanged, "size");
    c.change(model);
    EXPECT_EQ(model.stringList(), c.after);
    EXPECT_EQ(log.take(), c.log);
  }
}

TEST(StringListModel, Reading) {
  StringListModel model;
  model.setStringList({"a", "A", "b"});
  // Role 0 is Qt::DisplayRole, published to QML as "modelData".
  EXPECT_EQ(static_cast<QAbstractItemModel&>(model).roleNames(), (QHash<int, QByteArray>{{0, "modelData"}}));
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), "A");
  EXPECT_EQ(model.data(model.index(2), Qt::EditRole).toString(), "b");
  EXPECT_FALSE(model.data(model.index(1), Qt::DecorationRole).isValid());
  EXPECT_FALSE(model.data(model.index(1), 257).isValid());
  // Row 3 is the first one past the three texts, the nearest case a wrong bound would let through.
  EXPECT_FALSE(model.data(ForeignIndex(3), Qt::DisplayRole).isValid());
  EXPECT_EQ(model.indexOf("A"), 1);
  EXPECT_EQ(model.indexOf("B"), -1);
  EXPECT_TRUE(model.contains("b"));
  EXPECT_FALSE(model.contains("B"));
  EXPECT_EQ(model.at(0), "a");
  EXPECT_EQ(model.at(3), QString());
  EXPECT_EQ(model.at(-1), QString());
  EXPECT_EQ(model.property("size").toInt(), 3);
}

// The float and double models share the row rules; they differ in how an edit reaches views.
template <class Model>
struct NumberModelChecks {
  using Value = decltype(std::declval<Model>().at(0));

  // The signal, getter and setter are named differently in the two models, so they come in as
  // member pointers. `editEmitsDataChanged` carries the one difference in behaviour between them.
  static void Run(void (Model::*listSignal)(), QList<Value> (Model::*list)() const,
                  void (Model::*setList)(const QList<Value>&), bool editEmitsDataChanged) {
    struct Case {
      const char* what;
      std::function<void(Model&)> change;
      QList<Value> after;
      QString log;
    };
    // Each case starts from 1, 2. Edits are accepted for both the edit and the display role and
    // converted to a number, so "2.5" is stored as 2.5, and "x" is stored as 0 while setData()
    // still returns true. An edit always signals the list; whether dataChanged comes before it
    // depends on the model. Removing everything twice announces the reset, size and list twice.
    const std::vector<Case> cases = {
        {"append", [](Model& m) { m.append(4.5); }, {1, 2, 4.5}, "insert 2 2, size, list"},
        {"prepend and push_front", [](Model& m) { m.prepend(3); m.push_front(4); }, {4, 3, 1, 2},
         "insert 0 0, size, list, insert 0 0, size, list"},
        {"insertAt past the end", [](Model& m) { m.insertAt(7, 9); }, {1, 2, 9}, "insert 2 2, size, list"},
        {"removeAt", [](Model& m) { m.removeAt(0); }, {2}, "remove 0 0, size, list"},
        {"removeAll", [](Model& m) { m.removeAll(); m.removeAll(); }, {}, "reset, size, list, reset, size, list"},
        {"the list setter resets, no signal", [setList](Model& m) { (m.*setList)({5}); }, {5}, "reset"},
        {"indices outside the list", [](Model& m) { m.removeAt(2); m.removeAt(-1); m.insertAt(-2, 1); }, {1, 2},
         ""},
        {"an edit", [](Model& m) { EXPECT_TRUE(m.setData(m.index(1), QVariant("2.5"), Qt::EditRole)); }, {1, 2.5},
         editEmitsDataChanged ? "data 1 1, list" : "list"},
        {"an edit of text that is no number stores 0",
         [](Model& m) { EXPECT_TRUE(m.setData(m.index(0), QVariant("x"), Qt::DisplayRole)); }, {0, 2},
         editEmitsDataChanged ? "data 0 0, list" : "list"},
        {"an edit of another role", [](Model& m) { EXPECT_FALSE(m.setData(m.index(0), 7, Qt::ToolTipRole)); },
         {1, 2}, ""},
        {"an edit outside the list", [](Model& m) { EXPECT_FALSE(m.setData(ForeignIndex(2), 7, Qt::EditRole)); },
         {1, 2}, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Model model;
      (model.*setList)({1, 2});
      ModelTester tester(&model);
      SignalLog log(&model);
      log.watch(&model, &Model::sizeChanged, "size");
      // With both signals in one log, the order is part of the expectation: rows first, then the
      // size, then the list.
      log.watch(&model, listSignal, "list");
      c.change(model);
      EXPECT_EQ((model.*list)(), c.after);
      EXPECT_EQ(log.take(), c.log);
    }
    Model model;
    (model.*setList)({1, 2});
    EXPECT_EQ(model.at(1), Value(2));
    // Outside the list at() answers 0, which a caller can't tell from a stored 0 without checking
    // the size.
    EXPECT_EQ(model.at(2), Value(0));
    EXPECT_EQ(model.at(-1), Value(0));
    // The variant must carry the model's own element type; comparing converted values would not
    // notice a float handed out as a double.
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).metaType(), QMetaType::fromType<Value>());
    EXPECT_FALSE(model.data(model.index(1), Qt::DecorationRole).isValid());
  }
};

TEST(FloatListModel, ChangesAndTheirNotifications) {
  // False: an edit through setData() reaches listeners through floatListChanged alone, without
  // dataChanged.
  NumberModelChecks<FloatListModel>::Run(&FloatListModel::floatListChanged, &FloatListModel::floatList,
                                         &FloatListModel::setFloatList, false);
}

TEST(DoubleListModel, ChangesAndTheirNotifications) {
  // True: here an edit emits dataChanged for the row and then doubleListChanged.
  NumberModelChecks<DoubleListModel>::Run(&DoubleListModel::doubleListChanged, &DoubleListModel::doubleList,
                                          &DoubleListModel::setDoubleList, true);
}

// The order matters, as the tests below name colours by their position in this list.
const QList<QColor> kPalette = {QColor("#006DDB"), QColor("#920000"), QColor("#490092"), QColor("#924900"),
                                QColor("#B66DFF"), QColor("#DB6D00"), QColor("#6DB6FF"), QColor("#24FF24"),
                                QColor("#8FA9C4"), QColor("#FFB6DB")};

TEST(ColorBlindSafePaletteModel, StepsWithoutSignalsAndWraps) {
  ColorBlindSafePaletteModel model;
  QSignalSpy changed(&model, &ColorBlindSafePaletteModel::currentIndexChanged);
  EXPECT_EQ(model.colorList(), kPalette);
  // The model starts before the first colour, and an index of -1 reads as black.
  EXPECT_EQ(model.currentIndex(), -1);
  EXPECT_EQ(model.currentColor(), QColor(0, 0, 0));
  // getNextColor() steps first and then reads, so the first call moves from -1 to 0 and the tenth
  // leaves the index at 9.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(model.getNextColor(), kPalette[i]) << i;
  EXPECT_EQ(model.currentIndex(), 9);
  EXPECT_EQ(model.currentColor(), kPalette[9]);
  EXPECT_EQ(model.getNextColor(), kPalette[0]);
  EXPECT_EQ(changed.count(), 0);
  model.resetIndex();
  model.resetIndex();
  // resetIndex() signals on every call, even the second one, which has nothing left to reset.
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(model.getNextColor(), kPalette[0]);
}

TEST(ColorBlindSafePaletteModel, Indices) {
  ColorBlindSafePaletteModel model;
  // getByWrappingIndex: index -> colour; negative indices count from the end.
  const std::vector<std::pair<int, int>> wrapping = {{0, 0}, {9, 9}, {23, 3}, {-1, 9}, {-13, 7},
                                                     {INT_MIN, 2}, {INT_MAX, 7}};
  for (auto [index, colour] : wrapping) EXPECT_EQ(model.getByWrappingIndex(index), kPalette[colour]) << index;
  // Looking up by wrapping index leaves the current index alone.
  EXPECT_EQ(model.currentIndex(), -1);

  QSignalSpy changed(&model, &ColorBlindSafePaletteModel::currentIndexChanged);
  model.setCurrentIndex(12);
  // The index is stored as given; only the colour lookup wraps it, 12 reading as entry 2.
  EXPECT_EQ(model.currentIndex(), 12);
  EXPECT_EQ(model.currentColor(), kPalette[2]);
  model.setCurrentIndex(12);
  // Setting the value already held emits nothing, so two calls count once.
  EXPECT_EQ(changed.count(), 1);
  model.setCurrentIndex(-13);
  // A negative current index reads as black instead of counting from the end, unlike
  // getByWrappingIndex().
  EXPECT_EQ(model.currentColor(), QColor(0, 0, 0));
  // The step goes from -13 to -12, which wraps to entry 8.
  EXPECT_EQ(model.getNextColor(), kPalette[8]);
  model.setCurrentIndex(INT_MAX);
  EXPECT_EQ(model.currentColor(), kPalette[7]);
  // One more than INT_MAX would overflow, so the step from there starts over at index 0.
  EXPECT_EQ(model.getNextColor(), kPalette[0]);
  EXPECT_EQ(model.currentIndex(), 0);
  // One signal for each of 12, -13 and INT_MAX; the getNextColor() calls between them added none.
  EXPECT_EQ(changed.count(), 3);
}

}  // namespace
