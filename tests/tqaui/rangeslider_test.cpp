// The range slider driven by mouse events on a Qt Quick window of the offscreen platform:
// handle items 20 wide laid where their values put them on a 200-wide track.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "qt_checks.h"
#include "tqaui/rangeslider.h"

namespace {

// Puts a slider and its items into an exposed window, so that a test can set two values, press,
// move and release with synthetic mouse events, and read back values, states and signals. set()
// has to come before a drag: it gives the items their places, and centre() turns a place into the
// point to press. On the default width a handle travels 180 pixels, so a move of dx adds dx / 180
// of the range to the value at the press. Tests of setters, positions and steps need no mouse and
// use a bare RangeSliderEx without a window.
struct Slider {
  explicit Slider(double width = 200, double from = 0, double to = 100) {
    window.resize(320, 240);
    slider.setParentItem(window.contentItem());
    slider.setSize(QSizeF(width, 20));
    slider.setFrom(from);
    slider.setTo(to);
    // The same 20 is taken off the slider's width in place(); the expected values count on both,
    // so change them together.
    for (QQuickItem* item : {&firstItem, &secondItem}) item->setSize(QSizeF(20, 20));
    slider.first()->setHandle(&firstItem);
    slider.second()->setHandle(&secondItem);
    window.show();
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot stand in
    // a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Both values, each handle item at its place on the track.
  void set(double first, double second) {
    slider.setValues(first, second);
    place();
  }
  // Value 20 of 0 to 100 has visualPosition 0.2, so x = 0.2 * 180 = 36 and the centre is at 46.
  // Only set() calls this: the fixture does not move the items along with a drag.
  void place() {
    const double track = slider.width() - 20;
    firstItem.setX(slider.first()->visualPosition() * track);
    secondItem.setX(slider.second()->visualPosition() * track);
  }
  // Rounding to whole pixels does not disturb the expected values, as a drag counts the distance
  // from the press, and its start and end share the rounded point.
  static QPoint centre(const QQuickItem& item) {
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
  }
  // Sends a single move straight to the end, so a drag that changes a value gives one moved signal
  // and not a series. With release false the button stays down for checks in mid-drag, and the
  // test must release it before the next press.
  void drag(QPoint start, int dx, int dy = 0, bool release = true) {
    QTest::mousePress(&window, Qt::LeftButton, {}, start);
    QTest::mouseMove(&window, start + QPoint(dx, dy));
    if (release) QTest::mouseRelease(&window, Qt::LeftButton, {}, start + QPoint(dx, dy));
  }

  // Destroyed in reverse order: the items first, then the slider, and last the window whose
  // content item holds it. The slider therefore outlives the handles and gutter it was given.
  QQuickWindow window;
  RangeSliderEx slider;
  QQuickItem firstItem;
  QQuickItem secondItem;
  // Only the gutter test sizes this and hands it over; in the others a press between the handles
  // finds no gutter.
  QQuickItem gutterItem;
};

TEST(RangeSliderEx, DraggingAHandle) {
  Slider s;
  s.set(20, 80);
  QSignalSpy firstMoved(s.slider.first(), &RangeSliderExHandle::moved);
  QSignalSpy secondMoved(s.slider.second(), &RangeSliderExHandle::moved);
  QSignalSpy pressed(s.slider.first(), &RangeSliderExHandle::pressedChanged);
  s.drag(Slider::centre(s.firstItem), 45, 0, false);
  EXPECT_TRUE(s.slider.first()->pressed());
  // The handle in use is raised over the other, so that it is on top where the two overlap.
  EXPECT_EQ(s.firstItem.z(), 2);
  EXPECT_EQ(s.secondItem.z(), 1);
  EXPECT_DOUBLE_EQ(s.slider.first()->value(), 45.0);  // 45 / (200 - 20) * 100 added
  EXPECT_EQ(s.slider.second()->value(), 80.0);
  QTest::mouseRelease(&s.window, Qt::LeftButton, {}, Slider::centre(s.firstItem) + QPoint(45, 0));
  EXPECT_FALSE(s.slider.first()->pressed());
  EXPECT_EQ(s.slider.first()->value(), 45.0);  // release changes no value
  EXPECT_EQ(firstMoved.count(), 1);
  EXPECT_EQ(secondMoved.count(), 0);
  EXPECT_EQ(pressed.count(), 2);

  // Past the other handle: it stops at the other's value at the press.
  s.set(20, 50);
  // 150 pixels are worth 83.3, so the first handle would reach 103.3 and is held at 50; the
  // second, dragged the other way below, would reach -33.3 and is held at 20.
  s.drag(Slider::centre(s.firstItem), 150);
  EXPECT_EQ(s.slider.first()->value(), 50.0);
  s.set(20, 50);
  s.drag(Slider::centre(s.secondItem), -150);
  EXPECT_EQ(s.slider.second()->value(), 20.0);
}

TEST(RangeSliderEx, Snapping) {
  struct Case {
    const char* name;
    double to, stepSize, first, second;
    bool dragSecond;
    int dx;
    double expected;
  };
  // In the second case 0.261 is 1.04 steps of 0.25, so one step. In the third 0.5 + 200 / 180 *
  // 0.95 = 1.56 is cut to 0.95 and then rounded to ten steps; the expected 1.0 lies above to, so
  // the value is not limited again after the snap.
  const Case cases[] = {
      // 0.2 + 11 / 180 = 0.261 snaps to 0.3 on the default step 0.1.
      {"step 0 means 0.1", 1.0, 0.0, 0.2, 0.9, false, 11, 0.3},
      {"step 0.25", 1.0, 0.25, 0.2, 0.9, false, 11, 0.25},
      // Limited to 0.95 first, and 9.5 steps round away from zero.
      {"to the far end of 0 … 0.95", 0.95, 0.1, 0.1, 0.5, true, 200, 1.0},
  };
  for (const Case& c : cases) {
    Slider s(200, 0, c.to);
    s.slider.setSnapMode(RangeSliderEx::SnapAlways);
    s.slider.setStepSize(c.stepSize);
    s.set(c.first, c.second);
    s.drag(Slider::centre(c.dragSecond ? s.secondItem : s.firstItem), c.dx);
    EXPECT_DOUBLE_EQ((c.dragSecond ? s.slider.second() : s.slider.first())->value(), c.expected) << c.name;
  }
  // Snapping on release is only kept: dragging with it does not snap.
  Slider s(200, 0, 1);
  s.slider.setSnapMode(RangeSliderEx::SnapOnRelease);
  s.set(0.2, 0.9);
  // This drag includes the release, so the unsnapped 0.2611 also shows that letting go does not
  // move the value to a step.
  s.drag(Slider::centre(s.firstItem), 11);
  EXPECT_DOUBLE_EQ(s.slider.first()->value(), 0.2 + 11.0 / 180.0);
}

TEST(RangeSliderEx, DraggingTheGutter) {
  Slider s(200, 0, 10);
  s.set(2, 5);
  // Fills the gap between the handles: from 36 + 20 = 56 to the second handle at 90, so 34 wide. A
  // press at its centre, 73, touches neither handle.
  s.gutterItem.setSize(QSizeF(s.secondItem.x() - s.firstItem.x() - 20, 20));
  s.gutterItem.setX(s.firstItem.x() + 20);
  s.slider.setGutter(&s.gutterItem);
  EXPECT_EQ(s.gutterItem.parentItem(), &s.slider);
  QSignalSpy moved(&s.slider, &RangeSliderEx::gutterMoved);
  QSignalSpy handleMoved(s.slider.first(), &RangeSliderExHandle::moved);
  const QPoint start = Slider::centre(s.gutterItem);
  // The values would become 9 and 12. The second stops at 10, and the first stops with it at 7 to
  // keep the span of 3.
  s.drag(start, 126, 0, false);  // +7 in value
  EXPECT_TRUE(s.slider.gutterPressed());
  EXPECT_FALSE(s.slider.first()->pressed());
  EXPECT_EQ(s.slider.first()->value(), 7.0);
  EXPECT_EQ(s.slider.second()->value(), 10.0);
  // Fatal, since at(0) below needs a recorded signal to read.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0), (QVariantList{7.0, 10.0}));
  EXPECT_EQ(handleMoved.count(), 0);
  // Dragged back to where it started, the handles come back too.
  QTest::mouseMove(&s.window, start);
  // The distance counts from the values at the press, not from the last move: taking 7 off the
  // limited 7 and 10 would end at 0 and 3 instead.
  EXPECT_EQ(s.slider.first()->value(), 2.0);
  EXPECT_EQ(s.slider.second()->value(), 5.0);
  EXPECT_EQ(moved.count(), 2);
  QTest::mouseRelease(&s.window, Qt::LeftButton, {}, start);
  EXPECT_FALSE(s.slider.gutterPressed());

  // Towards the start: the first handle stops at from, the span kept.
  s.drag(start, -100);
  EXPECT_EQ(s.slider.first()->value(), 0.0);
  EXPECT_EQ(s.slider.second()->value(), 3.0);
}

TEST(RangeSliderEx, WhatAPressHits) {
  // Overlapping handles at from: the second, which can move away from it.
  {
    Slider s;
    s.set(0, 0);
    s.drag(Slider::centre(s.firstItem), 0, 0, false);
    EXPECT_FALSE(s.slider.first()->pressed());
    EXPECT_TRUE(s.slider.second()->pressed());
    EXPECT_EQ(s.secondItem.z(), 2);
    // The drag above left the button down; it has to come up before the next press on this window.
    QTest::mouseRelease(&s.window, Qt::LeftButton, {}, Slider::centre(s.secondItem));
    // At the to end: the first.
    s.set(100, 100);
    s.drag(Slider::centre(s.firstItem), -36);
    EXPECT_EQ(s.slider.first()->value(), 80.0);
    EXPECT_EQ(s.slider.second()->value(), 100.0);
  }
  // Outside handles and gutter: nothing pressed, a move changes nothing.
  {
    Slider s;
    s.set(20, 30);
    QSignalSpy values(s.slider.first(), &RangeSliderExHandle::valueChanged);
    // 150 is right of the second handle, which ends at 74. The move ends at 50, on top of the
    // first handle, so a handle reached with the button already down is not picked up either.
    s.drag(QPoint(150, 10), -100, 0, false);
    EXPECT_FALSE(s.slider.first()->pressed());
    EXPECT_FALSE(s.slider.second()->pressed());
    EXPECT_FALSE(s.slider.gutterPressed());
    QTest::mouseRelease(&s.window, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(s.slider.first()->value(), 20.0);
    EXPECT_EQ(values.count(), 0);
  }
  // A disabled handle item is never hit.
  {
    Slider s;
    s.set(20, 80);
    s.firstItem.setEnabled(false);
    s.drag(Slider::centre(s.firstItem), 20);
    EXPECT_EQ(s.slider.first()->value(), 20.0);
  }
  // Only the left button.
  {
    Slider s;
    s.set(20, 80);
    QTest::mousePress(&s.window, Qt::RightButton, {}, Slider::centre(s.firstItem));
    EXPECT_FALSE(s.slider.first()->pressed());
    QTest::mouseRelease(&s.window, Qt::RightButton, {}, Slider::centre(s.firstItem));
  }
}

TEST(RangeSliderEx, Hover) {
  Slider s;
  s.set(20, 80);
  // The pointer may rest where an earlier window had it: first away from the slider.
  QTest::mouseMove(&s.window, QPoint(300, 200));
  // Were the slider hovered already, the next move would bring no hovered signal and the lists
  // below could not match.
  ASSERT_FALSE(s.slider.hovered());
  tqatest::SignalLog log;
  log.watch(&s.slider, &RangeSliderEx::hoveredChanged, "hovered");
  log.watch(s.slider.first(), &RangeSliderExHandle::hoveredChanged, "first");
  log.watch(s.slider.second(), &RangeSliderExHandle::hoveredChanged, "second");
  QTest::mouseMove(&s.window, Slider::centre(s.secondItem));
  EXPECT_TRUE(s.slider.hovered());
  EXPECT_TRUE(s.slider.second()->hovered());
  EXPECT_EQ(s.secondItem.z(), 2);
  EXPECT_EQ(log.take(), "hovered, second");
  QTest::mouseMove(&s.window, Slider::centre(s.firstItem));
  // The slider stays hovered between its handles, so only they report, the one entered before the
  // one left.
  EXPECT_EQ(log.take(), "first, second");
  EXPECT_EQ(s.firstItem.z(), 2);
  EXPECT_EQ(s.secondItem.z(), 1);
  QTest::mouseMove(&s.window, QPoint(300, 200));
  // Leaving runs the other way round from entering: the handle first, then the slider.
  EXPECT_EQ(log.take(), "first, hovered");
}

TEST(RangeSliderEx, Setters) {
  RangeSliderEx slider;
  slider.setSize(QSizeF(200, 30));
  tqatest::SignalLog log;
  log.watch(&slider, &RangeSliderEx::fromChanged, "from");
  log.watch(&slider, &RangeSliderEx::paddingChanged, "padding");
  log.watch(&slider, &RangeSliderEx::leftPaddingChanged, "left");
  log.watch(&slider, &RangeSliderEx::rightPaddingChanged, "right");
  log.watch(&slider, &RangeSliderEx::topPaddingChanged, "top");
  log.watch(&slider, &RangeSliderEx::bottomPaddingChanged, "bottom");
  log.watch(&slider, &RangeSliderEx::availableWidthChanged, "width");
  log.watch(&slider, &RangeSliderEx::availableHeightChanged, "height");
  log.watch(slider.first(), &RangeSliderExHandle::positionChanged, "p1");
  log.watch(slider.second(), &RangeSliderExHandle::positionChanged, "p2");
  log.watch(slider.first(), &RangeSliderExHandle::valueChanged, "v1");

  // The value is kept as given and only the position is limited, to 1; setValues() further down
  // limits the values themselves.
  slider.first()->setValue(500);  // not limited
  EXPECT_EQ(slider.first()->value(), 500.0);
  EXPECT_EQ(slider.first()->position(), 1.0);
  EXPECT_EQ(log.take(), "v1, p1");
  slider.setFrom(-1);  // positions of both handles, values outside or not
  // The first handle, at 500, is at position 1 before and after, yet its signal comes.
  EXPECT_EQ(log.take(), "from, p1, p2");
  slider.setFrom(-1);
  EXPECT_EQ(log.take(), "");
  slider.setLeftPadding(4);
  // The side comes first, then the padding that depends on it, then the available size, here only
  // the width.
  EXPECT_EQ(log.take(), "left, padding, width");
  slider.setBottomPadding(4);
  EXPECT_EQ(log.take(), "bottom, padding, height");
  EXPECT_EQ(slider.padding(), 2.0);
  slider.setPadding(4);
  // Left and bottom were 4 already and are reported all the same: once setPadding() has something
  // to change, all four sides signal.
  EXPECT_EQ(log.take(), "padding, left, right, top, bottom, width, height");
  slider.setPadding(4);  // all four already 4
  EXPECT_EQ(log.take(), "");
  EXPECT_EQ(slider.availableWidth(), 192.0);
  EXPECT_EQ(slider.availableHeight(), 22.0);
  slider.setWidth(100);
  EXPECT_EQ(log.take(), "width");

  slider.setValues(-5, 500);
  EXPECT_EQ(slider.first()->value(), -1.0);  // limited to -1 … 1
  EXPECT_EQ(slider.second()->value(), 1.0);
  slider.setFrom(0);
  slider.setTo(100);
  slider.setValues(-5, 500);
  EXPECT_EQ(slider.first()->value(), 0.0);
  EXPECT_EQ(slider.second()->value(), 100.0);

  // Background below, handle items replaced.
  QQuickItem background;
  QQuickItem a;
  QQuickItem b;
  slider.setBackground(&background);
  EXPECT_EQ(background.parentItem(), &slider);
  // A child with a negative z is drawn under its parent, which keeps the background behind the
  // handles.
  EXPECT_EQ(background.z(), -1);
  slider.first()->setHandle(&a);
  EXPECT_EQ(a.parentItem(), &slider);
  slider.first()->setHandle(&b);
  // The replaced item is let go, not destroyed: it loses its parent and is hidden, but the z of 2
  // it had as a handle stays.
  EXPECT_EQ(a.parentItem(), nullptr);
  EXPECT_FALSE(a.isVisible());
  EXPECT_EQ(a.z(), 2);
  EXPECT_EQ(b.parentItem(), &slider);
}

TEST(RangeSliderEx, Positions) {
  struct Case {
    const char* name;
    double from, to, value;
    Qt::Orientation orientation;
    double position, visual;
  };
  // The position is (value - from) / (to - from), limited to 0 … 1: reversed, (80 - 100) / (0 -
  // 100) = 0.2. A vertical slider shows 1 - position, as y grows downwards while values grow
  // upwards.
  const Case cases[] = {
      {"horizontal", 0, 100, 25, Qt::Horizontal, 0.25, 0.25},
      {"vertical at from", 0, 100, 0, Qt::Vertical, 0.0, 1.0},
      {"reversed", 100, 0, 80, Qt::Horizontal, 0.2, 0.2},
      {"below the range", 0, 100, -50, Qt::Horizontal, 0.0, 0.0},
      {"empty range", 5, 5, 5, Qt::Horizontal, 0.0, 0.0},  // 0 / 0
  };
  for (const Case& c : cases) {
    RangeSliderEx slider;
    slider.setFrom(c.from);
    slider.setTo(c.to);
    slider.setOrientation(c.orientation);
    slider.first()->setValue(c.value);
    EXPECT_DOUBLE_EQ(slider.first()->position(), c.position) << c.name;
    EXPECT_DOUBLE_EQ(slider.first()->visualPosition(), c.visual) << c.name;
  }
  // The visual positions follow a change of orientation.
  RangeSliderEx slider;
  QSignalSpy visual(slider.second(), &RangeSliderExHandle::visualPositionChanged);
  slider.setOrientation(Qt::Vertical);
  EXPECT_TRUE(slider.isVertical());
  EXPECT_EQ(visual.count(), 1);
}

TEST(RangeSliderEx, IncreaseAndDecrease) {
  RangeSliderEx slider;
  slider.first()->setValue(0.95);
  QSignalSpy values(slider.first(), &RangeSliderExHandle::valueChanged);
  QSignalSpy moved(slider.first(), &RangeSliderExHandle::moved);
  slider.first()->increase();
  // A step from 0.95 is cut off at 1, and the next increase finds the value there already, so
  // valueChanged stays at one.
  EXPECT_EQ(slider.first()->value(), 1.0);
  slider.first()->increase();
  EXPECT_EQ(values.count(), 1);
  slider.setStepSize(0.25);
  slider.first()->decrease();
  EXPECT_EQ(slider.first()->value(), 0.75);
  // Steps made in code change the value without moved, which the drags above do send.
  EXPECT_EQ(moved.count(), 0);
  // A reversed range: both give to.
  slider.setFrom(1);
  slider.setTo(0);
  slider.first()->setValue(0.5);
  slider.first()->increase();
  EXPECT_EQ(slider.first()->value(), 0.0);
  slider.first()->setValue(0.5);
  slider.first()->decrease();
  EXPECT_EQ(slider.first()->value(), 0.0);

  // A handle on its own has no slider: position 0, no steps.
  RangeSliderExHandle alone;
  alone.setValue(0.5);
  alone.increase();
  alone.decrease();
  EXPECT_EQ(alone.value(), 0.5);
  EXPECT_EQ(alone.position(), 0.0);
  EXPECT_EQ(alone.visualPosition(), 0.0);
}

TEST(RangeSliderEx, ReversedAndShortTracks) {
  // Reversed: dragging right moves towards to, which is smaller.
  {
    Slider s(200, 100, 0);
    s.set(80, 20);
    s.drag(Slider::centre(s.firstItem), 45);
    EXPECT_DOUBLE_EQ(s.slider.first()->value(), 55.0);
    s.drag(Slider::centre(s.secondItem), -200);  // not past the first
    // 20 + 200 / 180 * 100 = 131.1 is held at the first handle's 55, which is the upper limit in a
    // reversed range. The pointer ends at 154 - 200 = -46, outside the window, and the pressed
    // handle still follows it.
    EXPECT_DOUBLE_EQ(s.slider.second()->value(), 55.0);
  }
  // A track no longer than its handles: a move changes nothing (no division by zero).
  {
    Slider s(16, 0, 100);
    s.set(0, 100);
    QSignalSpy values(s.slider.first(), &RangeSliderExHandle::valueChanged);
    // The track is 16 - 20 = -4 pixels here, so the distance cannot be turned into a value.
    s.drag(Slider::centre(s.firstItem), 5);
    EXPECT_EQ(values.count(), 0);
    EXPECT_EQ(s.slider.first()->value(), 0.0);
  }
  // A vertical slider: upwards is positive.
  {
    Slider s(200, 0, 100);
    s.slider.setOrientation(Qt::Vertical);
    s.slider.setSize(QSizeF(20, 200));
    s.set(20, 80);
    // place() works along x only, and at a width of 20 its track is 0. So y is set here: value 20
    // has visualPosition 0.8 and lies at 144, below the second handle at 36.
    s.firstItem.setPosition(QPointF(0, s.slider.first()->visualPosition() * 180));
    s.secondItem.setPosition(QPointF(0, s.slider.second()->visualPosition() * 180));
    s.drag(Slider::centre(s.firstItem), 0, -45);
    EXPECT_DOUBLE_EQ(s.slider.first()->value(), 45.0);
  }
}

TEST(RangeSliderEx, ItemsDestroyedFirst) {
  RangeSliderEx slider;
  {
    // One item in all three roles, destroyed at the end of the block while the slider lives on;
    // each getter must then give null and not a dangling pointer.
    QQuickItem item;
    slider.first()->setHandle(&item);
    slider.setGutter(&item);
    slider.setBackground(&item);
  }
  EXPECT_EQ(slider.first()->handle(), nullptr);
  EXPECT_EQ(slider.gutter(), nullptr);
  EXPECT_EQ(slider.background(), nullptr);
}

}  // namespace
