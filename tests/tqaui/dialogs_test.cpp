// The window resizer on a Qt Quick window of the offscreen platform, with the numbers
// placed on the screen it reports; the button-box helpers on QML objects.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "tqaui/dialoghelpers.h"

namespace {

// A shown window of the given geometry and minimum size, its geometry changes delivered.
struct Window {
  // The members are built before this body runs, so the resizer is already attached when the
  // window gets its minimum, its geometry and its first show. The wait for exposure and the final
  // Settle() let the tests read geometry() as a settled starting value.
  Window(QPoint position, QSize size, QSize minimum) {
    window.setMinimumSize(minimum);
    window.setGeometry(QRect(position, size));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    Settle();
  }
  void Settle() { QCoreApplication::processEvents(); }
  QRect available() const { return window.screen()->availableGeometry(); }

  // The window must stay declared before the resizer, which takes its address on construction and
  // is destroyed first.
  QQuickWindow window;
  DialogWindowResizer resizer{&window};
};

// The probe is never shown; it just tells which screen a new window gets. The area need not start
// at (0, 0), so the tests place their windows relative to its corners.
QRect AvailableArea() {
  QQuickWindow probe;
  return probe.screen()->availableGeometry();
}

TEST(DialogWindowResizer, GrowsAndRestores) {
  const QRect a = AvailableArea();
  // The window sits 10 pixels in and grows to 200x150, so it needs 210x160 from the corner. On a
  // smaller area it would have to shift, and the unchanged top left expected below would not hold.
  ASSERT_GE(a.width(), 400);
  ASSERT_GE(a.height(), 300);
  const QPoint p = a.topLeft() + QPoint(10, 10);
  Window w(p, QSize(100, 80), QSize(50, 40));
  const QRect before = w.window.geometry();
  w.resizer.pushMinSize(QSize(200, 150));
  w.Settle();
  EXPECT_EQ(w.window.geometry(), QRect(before.topLeft(), QSize(200, 150)));
  EXPECT_EQ(w.window.minimumSize(), QSize(200, 150));
  w.resizer.popMinSize();
  w.Settle();
  EXPECT_EQ(w.window.geometry(), before);
  EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));

  // Only the dimension that is too small grows; the minimum rises only where smaller.
  w.resizer.pushMinSize(QSize(60, 120));
  w.Settle();
  // Each dimension takes the larger value: the width stays max(100, 60) = 100 and the height
  // becomes max(80, 120) = 120. The minimum goes from 50x40 to 60x120, so its width rises although
  // the window was wide enough.
  EXPECT_EQ(w.window.size(), QSize(100, 120));
  EXPECT_EQ(w.window.minimumSize(), QSize(60, 120));
  w.resizer.popMinSize();
  w.Settle();
  EXPECT_EQ(w.window.geometry(), before);
  EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));
}

TEST(DialogWindowResizer, StaysOnTheScreen) {
  const QRect a = AvailableArea();
  // Both offsets are smaller than the pushed size, so growing in place would cross the right and
  // bottom edges. With right() at 799, the window starts at 649 and a width of 200 would reach
  // 848.
  Window w(QPoint(a.right() - 150, a.bottom() - 120), QSize(100, 80), QSize(50, 40));
  const QMargins m = w.window.frameMargins();
  const QRect before = w.window.geometry();
  w.resizer.pushMinSize(QSize(200, 150));
  w.Settle();
  // geometry() leaves out the frame, so the margins are subtracted to keep the frame on the screen
  // too. QRect::right() is the last pixel inside: with 799 and no frame, x is 599 and the window
  // covers 599 to 798.
  EXPECT_EQ(w.window.geometry(), QRect(a.right() - m.right() - 200, a.bottom() - m.bottom() - 150, 200, 150));
  w.resizer.popMinSize();
  w.Settle();
  // The push moved the window as well as growing it, so the pop has to undo both.
  EXPECT_EQ(w.window.geometry(), before);
}

TEST(DialogWindowResizer, LargeEnoughChangesNothing) {
  const QRect a = AvailableArea();
  Window w(a.topLeft() + QPoint(10, 10), QSize(300, 200), QSize(50, 40));
  const QRect before = w.window.geometry();
  w.resizer.pushMinSize(QSize(200, 150));
  w.Settle();
  EXPECT_EQ(w.window.geometry(), before);
  // The minimum stays at 50x40 although 200x150 was pushed: when neither dimension has to grow,
  // the push leaves the minimum alone as well.
  EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));
  w.window.resize(250, 180);
  w.Settle();
  // The push changed nothing but still has its matching pop, which must not bring back the 300x200
  // from the time of the push.
  w.resizer.popMinSize();
  w.Settle();
  EXPECT_EQ(w.window.size(), QSize(250, 180));
  EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));
}

TEST(DialogWindowResizer, NestedPushesPopInReverse) {
  const QRect a = AvailableArea();
  Window w(a.topLeft() + QPoint(10, 10), QSize(100, 80), QSize(50, 40));
  const QRect before = w.window.geometry();
  w.resizer.pushMinSize(QSize(150, 120));
  w.Settle();
  w.resizer.pushMinSize(QSize(250, 200));
  w.Settle();
  EXPECT_EQ(w.window.size(), QSize(250, 200));
  EXPECT_EQ(w.window.minimumSize(), QSize(250, 200));
  w.resizer.popMinSize();
  w.Settle();
  // One pop goes back one level, to what the first push had made, and not straight to the original
  // 100x80.
  EXPECT_EQ(w.window.geometry(), QRect(before.topLeft(), QSize(150, 120)));
  EXPECT_EQ(w.window.minimumSize(), QSize(150, 120));
  w.resizer.popMinSize();
  w.Settle();
  EXPECT_EQ(w.window.geometry(), before);
  EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));
  // A pop too many does nothing.
  w.resizer.popMinSize();
  w.Settle();
  EXPECT_EQ(w.window.geometry(), before);
}

TEST(DialogWindowResizer, UserChangesBetweenPushAndPop) {
  const QRect a = AvailableArea();
  struct Case {
    const char* what;
    QPoint move;  // by the user, relative to the window's place; (0, 0) for none
    QSize resize;  // by the user; empty for none
  };
  const std::vector<Case> cases = {
      {"moved: old size at the user's place", QPoint(30, 20), QSize()},
      {"resized: the user's size stays", QPoint(), QSize(220, 170)},
      {"moved and resized", QPoint(30, 20), QSize(220, 170)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w(a.topLeft() + QPoint(10, 10), QSize(100, 80), QSize(50, 40));
    const QRect before = w.window.geometry();
    w.resizer.pushMinSize(QSize(200, 150));
    w.Settle();
    if (!c.move.isNull()) w.window.setPosition(w.window.position() + c.move);
    // A default QSize is (-1, -1) and so not valid, which marks the cases without a resize.
    // QSize(0, 0) would count as valid and be applied.
    if (c.resize.isValid()) w.window.resize(c.resize);
    w.Settle();
    const QRect user = w.window.geometry();
    w.resizer.popMinSize();
    w.Settle();
    // The minimum returns to its old value in all three cases, even where the user's size is kept.
    EXPECT_EQ(w.window.minimumSize(), QSize(50, 40));
    if (c.resize.isValid()) {
      EXPECT_EQ(w.window.geometry(), user);
    } else {
      // The move is kept and the growth undone: the window ends 40 and 30 pixels from the area's
      // corner, at 100x80 again.
      EXPECT_EQ(w.window.geometry(), QRect(user.topLeft(), before.size()));
    }
    // Once the stack is empty, the user's changes no longer count.
    w.resizer.pushMinSize(QSize(200, 150));
    w.Settle();
    const QRect grown = w.window.geometry();
    w.resizer.popMinSize();
    w.Settle();
    // After a resize the window is 220x170, large enough for the second push, so it stays that
    // size throughout. In the case that was just moved, it grows from 100x80 and must shrink back,
    // which shows that the earlier move left nothing behind.
    EXPECT_EQ(w.window.size(), c.resize.isValid() ? c.resize : before.size()) << grown.width();
  }
}

TEST(DialogWindowResizer, OnSomethingElseThanAWindow) {
  QObject notAWindow;
  DialogWindowResizer resizer(&notAWindow);
  resizer.pushMinSize(QSize(200, 150));
  resizer.popMinSize();
  resizer.popMinSize();
  DialogWindowResizer orphan(nullptr);
  orphan.pushMinSize(QSize(10, 10));
  orphan.popMinSize();
  // There is no geometry to check here; the test passes by getting this far, with a plain QObject,
  // one pop too many and a null pointer.
  SUCCEED();
}

// QML objects with the signals of a dialog button box, and a dialog around one.
class ButtonBoxes {
 public:
  ButtonBoxes() : component(&engine) {
    component.setData(R"(
      import QtQml 2.15
      QtObject {
        property QtObject box: QtObject { signal accepted(); signal rejected(); signal clicked() }
        property QtObject dialog: QtObject { property QtObject footer: box }
        property QtObject nullFooter: QtObject { property QtObject footer: null }
        property QtObject varFooter: QtObject { property var footer: box }
      })", QUrl());
    // The caller owns what create() returns, hence the unique_ptr. get() needs this root, and
    // every object it hands out belongs to the root's tree, so none may be used after the
    // ButtonBoxes is gone.
    root.reset(component.create());
    EXPECT_TRUE(root) << component.errorString().toStdString();
  }
  QObject* get(const char* name) const { return root->property(name).value<QObject*>(); }

  // The order of the members matters: the component is built on the engine, and the root, declared
  // last, is destroyed before both.
  QQmlEngine engine;
  QQmlComponent component;
  std::unique_ptr<QObject> root;
};

// Counts of accepted, rejected and clicked after each is emitted once.
struct Spies {
  // Signals declared in QML have no C++ member to point at, so the spies connect by signature.
  // They are ordinary connections to the box, and a helper that cuts a signal silences those made
  // before the cut.
  explicit Spies(QObject* box)
      : box(box), accepted(box, SIGNAL(accepted())), rejected(box, SIGNAL(rejected())), clicked(box, SIGNAL(clicked())) {}
  std::vector<qsizetype> emitAll() {
    // Invoking a signal by name emits it. The counts add up over the life of the spies, so a
    // second call on the same Spies would include the first.
    for (const char* s : {"accepted", "rejected", "clicked"}) QMetaObject::invokeMethod(box, s);
    return {accepted.count(), rejected.count(), clicked.count()};
  }
  QObject* box;
  QSignalSpy accepted, rejected, clicked;
};

TEST(DialogButtonBoxHelper, CutsAcceptAndRejectAndForgetsADestroyedBox) {
  ButtonBoxes qml;
  QObject* box = qml.get("box");
  ASSERT_TRUE(box);
  DialogButtonBoxHelper helper;
  QSignalSpy changed(&helper, &DialogButtonBoxHelper::buttonBoxChanged);
  Spies before(box);
  helper.setButtonBox(box);
  helper.setButtonBox(box);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(helper.buttonBox(), box);
  // The spies were connected before setButtonBox(), which cut accepted and rejected but left
  // clicked alone.
  EXPECT_EQ(before.emitAll(), (std::vector<qsizetype>{0, 0, 1}));
  // New spies connect after that first cut, so they would hear all three signals if
  // disconnectDefaultSignals() did not cut again.
  Spies after(box);
  helper.disconnectDefaultSignals();
  EXPECT_EQ(after.emitAll(), (std::vector<qsizetype>{0, 0, 1}));

  auto own = std::make_unique<QObject>();
  helper.setButtonBox(own.get());
  own.reset();
  EXPECT_EQ(helper.buttonBox(), nullptr);
  helper.disconnectDefaultSignals();
  helper.setButtonBox(nullptr);
  // The two changes are the QML box and the plain object. Its destruction cleared the pointer
  // without a signal, and setting null over null is no change.
  EXPECT_EQ(changed.count(), 2);
}

TEST(DisconnectDialogButtonBox, CutsTheFootersSignals) {
  for (const char* dialog : {"dialog", "varFooter"}) {
    SCOPED_TRACE(dialog);
    ButtonBoxes qml;
    Spies spies(qml.get("box"));
    DisconnectDialogButtonBox(qml.get(dialog));
    // Unlike the helper above, this function silences clicked too. The footer is found whether its
    // property is declared as QtObject or as var.
    EXPECT_EQ(spies.emitAll(), (std::vector<qsizetype>{0, 0, 0}));
  }
  ButtonBoxes qml;
  Spies spies(qml.get("box"));
  DisconnectDialogButtonBox(qml.get("nullFooter"));
  DisconnectDialogButtonBox(qml.get("box"));  // no footer
  DisconnectDialogButtonBox(nullptr);
  // A null footer, an object without a footer and a null dialog are all ignored, so the box keeps
  // its three connections.
  EXPECT_EQ(spies.emitAll(), (std::vector<qsizetype>{1, 1, 1}));
}

TEST(IInvokeEvent, CarriesItsAction) {
  struct Counting : IInvokeEvent {
    using IInvokeEvent::IInvokeEvent;
    void invoke() override { ++*count; }
    int* count = nullptr;
  };
  int count = 0;
  Counting event;
  event.count = &count;
  EXPECT_EQ(event.type(), QEvent::User);
  EXPECT_EQ(int(Counting(1234).type()), 1234);
  // The copy takes over the type and the pointer to the same counter. Invoking it through the base
  // reference must reach the override, and since the original is not invoked, the counter ends at
  // 1.
  Counting copy(event);
  IInvokeEvent& base = copy;
  base.invoke();
  EXPECT_EQ(copy.type(), QEvent::User);
  EXPECT_EQ(count, 1);
}

}  // namespace
