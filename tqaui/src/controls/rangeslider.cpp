/*
 * Moves two values along a range with the mouse, one handle at a time or both together through the
 * gutter. A press hit-tests the parts, marks the one it found and records both values; each move
 * derives new values from that record, and the release clears the marks. The handle objects hold
 * value, pressed and hovered state and read the range through their parent slider, so the slider
 * announces their positions anew when from or to changes. The range may run backwards, with to
 * below from, and the drag code has its own branches for that.
 */
#include "tqaui/rangeslider.h"

#include <QLocale>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// Stores a changed value and emits its signal; false when nothing changed.
template <class T, class Object, class Signal>
bool Assign(T& field, T value, Object* object, Signal signal) {
  // Comparing first ends a binding that writes back the same value. The field is stored before the
  // signal, so a handler that reads the property sees the new value.
  if (field == value) return false;
  field = value;
  emit(object->*signal)();
  return true;
}

// One padding: its own signal, the mean's and that of the available extent it narrows.
template <class Signal>
void SetSide(RangeSliderEx* slider, double& field, double value, Signal own, Signal available) {
  if (!Assign(field, value, slider, own)) return;
  emit slider->paddingChanged();
  emit(slider->*available)();
}

// The nearest multiple of the step, halves away from zero. Decimal values and steps are
// not exact in binary (0.95 / 0.1 is 9.4999…), so the quotient is first taken to a
// millionth of a step, where that is still finer than its own precision.
double Snap(double value, double step) {
  // With 0.95 and a step of 0.1 the quotient times a million rounds to 9500000, which gives 9.5,
  // then 10 steps and the result 1.0; without this it would round to 9 steps and return 0.9. The
  // step must not be zero, which RangeSliderEx::step() sees to.
  double steps = value / step;
  if (std::abs(steps) < 1e9) steps = std::round(steps * 1e6) / 1e6;
  return std::round(steps) * step;
}

}  // namespace

// ---- the handle

RangeSliderExHandle::RangeSliderExHandle(QObject* parent) : QObject(parent) {}

// The slider creates both handles with itself as QObject parent, and that link is the way to the
// range. Any other parent gives null, which the callers here check.
RangeSliderEx* RangeSliderExHandle::slider() const { return qobject_cast<RangeSliderEx*>(parent()); }

void RangeSliderExHandle::emitPositions() {
  emit positionChanged();
  emit visualPositionChanged();
}

void RangeSliderExHandle::setValue(double value) {
  if (!Assign(value_, value, this, &RangeSliderExHandle::valueChanged)) return;
  emitPositions();
}

void RangeSliderExHandle::setHandle(QQuickItem* item) {
  if (handle_ == item) return;
  if (handle_) {
    handle_->setVisible(false);
    handle_->setParentItem(nullptr);
    handle_->setZ(2);
  }
  handle_ = item;
  emit handleChanged();
  if (item) {
    if (RangeSliderEx* s = slider()) item->setParentItem(s);
  }
}

void RangeSliderExHandle::setPressed(bool pressed) { Assign(pressed_, pressed, this, &RangeSliderExHandle::pressedChanged); }

void RangeSliderExHandle::setHovered(bool hovered) { Assign(hovered_, hovered, this, &RangeSliderExHandle::hoveredChanged); }

double RangeSliderExHandle::position() const {
  const RangeSliderEx* s = slider();
  if (!s) return 0.0;
  // The quotient holds for a reversed range too: from 10, to 0 and value 7 give -3 / -10 = 0.3. If
  // from, to and the value are all equal, 0 / 0 is a NaN that passes through the clamp and becomes
  // 0 on the next line.
  const double p = std::clamp((value_ - s->from()) / (s->to() - s->from()), 0.0, 1.0);
  return std::isnan(p) ? 0.0 : p;
}

double RangeSliderExHandle::visualPosition() const {
  const RangeSliderEx* s = slider();
  if (!s) return 0.0;
  const double p = position();
  // Item coordinates grow downwards, so a vertical track that starts at the bottom needs the
  // mirrored fraction: 0.25 becomes 0.75.
  if (s->isVertical() || QLocale::system().textDirection() == Qt::RightToLeft) return 1.0 - p;
  return p;
}

void RangeSliderExHandle::step(double direction) {
  const RangeSliderEx* s = slider();
  if (!s) return;
  setValue(std::min(s->to(), std::max(s->from(), value_ + direction * s->step())));
}

void RangeSliderExHandle::increase() { step(1.0); }

void RangeSliderExHandle::decrease() { step(-1.0); }

// ---- the slider

RangeSliderEx::RangeSliderEx(QQuickItem* parent)
    : QQuickItem(parent), first_(new RangeSliderExHandle(this)), second_(new RangeSliderExHandle(this)) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void RangeSliderEx::emitPositions() {
  first_->emitPositions();
  second_->emitPositions();
}

void RangeSliderEx::setFrom(double from) {
  if (Assign(from_, from, this, &RangeSliderEx::fromChanged)) emitPositions();
}

void RangeSliderEx::setTo(double to) {
  if (Assign(to_, to, this, &RangeSliderEx::toChanged)) emitPositions();
}

void RangeSliderEx::setOrientation(Qt::Orientation orientation) {
  // The visual positions turn with the orientation; bindings on them follow.
  if (!Assign(orientation_, orientation, this, &RangeSliderEx::orientationChanged)) return;
  emit first_->visualPositionChanged();
  emit second_->visualPositionChanged();
}

void RangeSliderEx::setBackground(QQuickItem* item) {
  if (background_ == item) return;
  background_ = item;
  emit backgroundChanged();
  if (item) {
    item->setParentItem(this);
    item->setZ(-1);
  }
}

double RangeSliderEx::padding() const { return (leftPadding_ + topPadding_ + rightPadding_ + bottomPadding_) * 0.25; }

void RangeSliderEx::setPadding(double padding) {
  // One differing side is enough to emit every signal below. All four fields are stored before the
  // first of them, so no handler sees a half-applied padding.
  if (leftPadding_ == padding && topPadding_ == padding && rightPadding_ == padding && bottomPadding_ == padding) return;
  leftPadding_ = topPadding_ = rightPadding_ = bottomPadding_ = padding;
  emit paddingChanged();
  emit leftPaddingChanged();
  emit rightPaddingChanged();
  emit topPaddingChanged();
  emit bottomPaddingChanged();
  emit availableWidthChanged();
  emit availableHeightChanged();
}

void RangeSliderEx::setLeftPadding(double padding) {
  SetSide(this, leftPadding_, padding, &RangeSliderEx::leftPaddingChanged, &RangeSliderEx::availableWidthChanged);
}

void RangeSliderEx::setRightPadding(double padding) {
  SetSide(this, rightPadding_, padding, &RangeSliderEx::rightPaddingChanged, &RangeSliderEx::availableWidthChanged);
}

void RangeSliderEx::setTopPadding(double padding) {
  SetSide(this, topPadding_, padding, &RangeSliderEx::topPaddingChanged, &RangeSliderEx::availableHeightChanged);
}

void RangeSliderEx::setBottomPadding(double padding) {
  SetSide(this, bottomPadding_, padding, &RangeSliderEx::bottomPaddingChanged, &RangeSliderEx::availableHeightChanged);
}

void RangeSliderEx::setSnapMode(ESNAP_MODE mode) { Assign(snapMode_, mode, this, &RangeSliderEx::snapModeChanged); }

void RangeSliderEx::setStepSize(double step) { Assign(stepSize_, step, this, &RangeSliderEx::stepSizeChanged); }

double RangeSliderEx::availableWidth() const { return width() - (leftPadding_ + rightPadding_); }

double RangeSliderEx::availableHeight() const { return height() - (topPadding_ + bottomPadding_); }

void RangeSliderEx::setHovered(bool hovered) { Assign(hovered_, hovered, this, &RangeSliderEx::hoveredChanged); }

void RangeSliderEx::setGutter(QQuickItem* item) {
  if (gutter_ == item) return;
  gutter_ = item;
  if (item) item->setParentItem(this);
  emit gutterChanged();
}

void RangeSliderEx::setGutterHovered(bool hovered) {
  Assign(gutterHovered_, hovered, this, &RangeSliderEx::gutterHoveredChanged);
}

void RangeSliderEx::setGutterPressed(bool pressed) {
  Assign(gutterPressed_, pressed, this, &RangeSliderEx::gutterPressedChanged);
}

void RangeSliderEx::setValues(double firstValue, double secondValue) {
  first_->setValue(limited(firstValue));
  second_->setValue(limited(secondValue));
}

double RangeSliderEx::limited(double value) const {
  // Sorting the two ends first lets the clamp serve a reversed range: with from 10 and to 0, 12
  // becomes 10 and -3 becomes 0.
  return std::min(std::max(from_, to_), std::max(std::min(from_, to_), value));
}

double RangeSliderEx::step() const { return stepSize_ > 0.0 ? stepSize_ : 0.1; }

bool RangeSliderEx::atFrom(double value) const { return from_ <= to_ ? value <= from_ : value >= from_; }

bool RangeSliderEx::atTo(double value) const { return from_ <= to_ ? value >= to_ : value <= to_; }

bool RangeSliderEx::hits(QQuickItem* item, QPointF point) const {
  return item && item->isEnabled() && item->contains(mapToItem(item, point));
}

RangeSliderEx::Part RangeSliderEx::hitTest(QPointF p) const {
  const bool firstHit = hits(first_->handle(), p);
  const bool secondHit = hits(second_->handle(), p);
  if (firstHit && secondHit) {
    // Overlapping handles: the one that can still move away from its end of the track.
    const bool firstAtFrom = atFrom(first_->value());
    const bool secondAtTo = atTo(second_->value());
    // When both handles sit at the far end of the track, the second has nowhere to go and is held
    // back by the first, so taking it would leave the pair stuck.
    if (!firstAtFrom && secondAtTo) return Part::First;
    if (firstAtFrom && !secondAtTo) return Part::Second;
    const QQuickItem* a = first_->handle();
    const QQuickItem* b = second_->handle();
    // The track ends did not decide, so the nearer outer edge does. With the first handle spanning
    // 40 to 60 and the second 50 to 70, a press at 52 is 12 from the first one's left edge and 18
    // from the second one's right edge and takes the first; a press at 58 takes the second.
    if (isHorizontal()) {
      return std::abs(p.x() - (b->x() + b->width())) > std::abs(p.x() - a->x()) ? Part::First : Part::Second;
    }
    // On a vertical track the first handle is the lower one, so its bottom edge is compared with
    // the top edge of the second.
    return std::abs(p.y() - (a->y() + a->height())) > std::abs(p.y() - b->y()) ? Part::Second : Part::First;
  }
  if (firstHit) return Part::First;
  if (secondHit) return Part::Second;
  if (hits(gutter_, p)) return Part::Gutter;
  return Part::None;
}

void RangeSliderEx::raise(RangeSliderExHandle* handle) {
  RangeSliderExHandle* other = handle == first_ ? second_ : first_;
  if (handle->handle()) handle->handle()->setZ(2);
  if (other->handle()) other->handle()->setZ(1);
}

void RangeSliderEx::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.width() != oldGeometry.width()) emit availableWidthChanged();
  if (newGeometry.height() != oldGeometry.height()) emit availableHeightChanged();
}

void RangeSliderEx::mousePressEvent(QMouseEvent* event) {
  const Part part = hitTest(event->position());
  first_->setPressed(part == Part::First);
  second_->setPressed(part == Part::Second);
  setGutterPressed(part == Part::Gutter);
  if (part == Part::First) raise(first_);
  if (part == Part::Second) raise(second_);
  pressPosition_ = event->position();
  // Moves are measured from these values and this point, not from the previous move, so rounding
  // and snapping do not add up, and a pointer that overshoots the end meets the handle again where
  // it left it.
  pressFirstValue_ = limited(first_->value());
  pressSecondValue_ = limited(second_->value());
  // Keeps a surrounding flickable from taking over the drag.
  setKeepMouseGrab(true);
  event->accept();
}

void RangeSliderEx::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  const QQuickItem* a = first_->handle();
  const QQuickItem* b = second_->handle();
  double length = 0.0;
  double travel = 0.0;
  if (isHorizontal()) {
    // The pixels that stand for the whole range: a width of 220 without padding and two handles of
    // 20 leave 200, so in a range of 0 to 100 a drag of 50 pixels is worth 25.
    length = width() - (rightPadding_ + leftPadding_) - (a ? a->width() / 2 : 0.0) - (b ? b->width() / 2 : 0.0);
    travel = p.x() - pressPosition_.x();
  } else {
    length = height() - (bottomPadding_ + topPadding_) - (a ? a->height() / 2 : 0.0) - (b ? b->height() / 2 : 0.0);
    travel = -(p.y() - pressPosition_.y());
  }
  // A track no longer than its handles has no value per pixel.
  if (!(length > 0.0)) return;
  const bool reversed = to_ < from_;
  double valueTravel = (std::max(from_, to_) - std::min(from_, to_)) * (travel / length);
  if (reversed) valueTravel = -valueTravel;

  double firstCandidate = limited(pressFirstValue_ + valueTravel);
  double secondCandidate = limited(pressSecondValue_ + valueTravel);
  if (snapMode_ == SnapAlways) {
    firstCandidate = Snap(firstCandidate, step());
    secondCandidate = Snap(secondCandidate, step());
  }

  const auto moveHandle = [this](RangeSliderExHandle* handle, double value) {
    // A move that ends on the same value stays silent. Otherwise the value is stored before
    // moved(), which tells a drag from a plain setValue().
    if (value == handle->value()) return;
    handle->setValue(value);
    raise(handle);
    emit handle->moved();
  };
  if (first_->pressed()) {
    // The handle stops at the other one's press value instead of pushing it. This limit comes
    // after snapping, so the two can meet at a value that is no multiple of the step.
    moveHandle(first_, reversed ? std::max(firstCandidate, pressSecondValue_) : std::min(firstCandidate, pressSecondValue_));
  }
  if (second_->pressed()) {
    moveHandle(second_, reversed ? std::min(secondCandidate, pressFirstValue_) : std::max(secondCandidate, pressFirstValue_));
  }
  if (gutterPressed_) {
    const double span = std::abs(pressSecondValue_ - pressFirstValue_);
    // Both values shift together and keep their span. With 20 and 50 in a range of 0 to 100, a
    // travel of 70 starts at 90 and would end at 120, so the end is pinned to 100 and the start
    // goes back to 70.
    const double start = pressFirstValue_ + valueTravel;
    double newFirst = 0.0;
    double newSecond = 0.0;
    if (!reversed) {
      newFirst = std::max(from_, start);
      newSecond = newFirst + span;
      if (newSecond > to_) {
        newSecond = to_;
        newFirst = to_ - span;
      }
    } else {
      // The mirror image for a range that runs down: from 100 to 0, with 80 and 50 and a travel of
      // -60, the start is 20 and the end would be -10, so the result is 30 and 0.
      newFirst = std::min(from_, start);
      newSecond = newFirst - span;
      if (newSecond < to_) {
        newSecond = to_;
        newFirst = to_ + span;
      }
    }
    // Against the values now, not those at the press: a gutter dragged back to where it
    // started takes the handles back there too.
    if (limited(newFirst) == first_->value() && limited(newSecond) == second_->value()) return;
    first_->setValue(limited(newFirst));
    second_->setValue(limited(newSecond));
    emit gutterMoved(newFirst, newSecond);
  }
}

void RangeSliderEx::mouseReleaseEvent(QMouseEvent* event) {
  first_->setPressed(false);
  second_->setPressed(false);
  setGutterPressed(false);
  setKeepMouseGrab(false);
  event->accept();
}

void RangeSliderEx::hoverEnterEvent(QHoverEvent* event) {
  setHovered(true);
  // The pointer may enter right on a handle, so the parts are evaluated at once and not first at
  // the next move.
  hoverMoveEvent(event);
}

void RangeSliderEx::hoverMoveEvent(QHoverEvent* event) {
  const Part part = hitTest(event->position());
  first_->setHovered(part == Part::First);
  second_->setHovered(part == Part::Second);
  setGutterHovered(part == Part::Gutter);
  // Raising on hover draws the handle that hitTest() picks on top, so a press takes the one the
  // user sees.
  if (part == Part::First) raise(first_);
  if (part == Part::Second) raise(second_);
}

void RangeSliderEx::hoverLeaveEvent(QHoverEvent*) {
  first_->setHovered(false);
  second_->setHovered(false);
  setGutterHovered(false);
  setHovered(false);
}
