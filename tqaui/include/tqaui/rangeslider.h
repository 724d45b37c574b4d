#pragma once
// A Qt Quick item with two handles that select a sub-range, and the bar between them (the
// gutter) that drags both at once. It draws nothing: background, gutter and handle items
// come from QML, and the slider only reparents them and keeps their stacking.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include "tqaui/export.h"

class RangeSliderEx;

// One handle of a slider, created by it as a child object. A handle made on its own (QML
// can create the type) has no slider: its position reads 0 and increase and decrease do
// nothing.
class TQAUI_API RangeSliderExHandle : public QObject {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(QQuickItem* handle READ handle WRITE setHandle NOTIFY handleChanged)
  Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY pressedChanged)
  Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
  Q_PROPERTY(double position READ position NOTIFY positionChanged)
  Q_PROPERTY(double visualPosition READ visualPosition NOTIFY visualPositionChanged)

 public:
  explicit RangeSliderExHandle(QObject* parent = nullptr);

  double value() const { return value_; }
  // Not limited to the slider's range.
  void setValue(double value);
  QQuickItem* handle() const { return handle_; }
  // The previous item is hidden, loses its parent item and goes to z 2; the new one gets
  // the slider as parent item. Items are not owned.
  void setHandle(QQuickItem* item);
  bool pressed() const { return pressed_; }
  void setPressed(bool pressed);
  bool hovered() const { return hovered_; }
  void setHovered(bool hovered);
  // (value - from) / (to - from) within 0 … 1; 0 when that is not a number.
  double position() const;
  // Upwards for a vertical slider, and mirrored for a right-to-left system locale.
  double visualPosition() const;

  // One step (stepSize, or 0.1 without one) within from … to; no moved().
  Q_INVOKABLE void increase();
  Q_INVOKABLE void decrease();

 signals:
  void valueChanged();
  void handleChanged();
  void pressedChanged();
  void hoveredChanged();
  void positionChanged();
  void visualPositionChanged();
  void moved();

 private:
  friend class RangeSliderEx;
  RangeSliderEx* slider() const;
  void step(double direction);
  void emitPositions();

  double value_ = 0.0;
  QPointer<QQuickItem> handle_;
  bool pressed_ = false;
  bool hovered_ = false;
};

class TQAUI_API RangeSliderEx : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(double from READ from WRITE setFrom NOTIFY fromChanged)
  Q_PROPERTY(double to READ to WRITE setTo NOTIFY toChanged)
  Q_PROPERTY(RangeSliderExHandle* first READ first CONSTANT)
  Q_PROPERTY(RangeSliderExHandle* second READ second CONSTANT)
  Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation NOTIFY orientationChanged)
  Q_PROPERTY(bool horizontal READ isHorizontal NOTIFY orientationChanged)
  Q_PROPERTY(bool vertical READ isVertical NOTIFY orientationChanged)
  Q_PROPERTY(QQuickItem* background READ background WRITE setBackground NOTIFY backgroundChanged)
  Q_PROPERTY(double padding READ padding WRITE setPadding NOTIFY paddingChanged)
  Q_PROPERTY(double leftPadding READ leftPadding WRITE setLeftPadding NOTIFY leftPaddingChanged)
  Q_PROPERTY(double rightPadding READ rightPadding WRITE setRightPadding NOTIFY rightPaddingChanged)
  Q_PROPERTY(double topPadding READ topPadding WRITE setTopPadding NOTIFY topPaddingChanged)
  Q_PROPERTY(double bottomPadding READ bottomPadding WRITE setBottomPadding NOTIFY bottomPaddingChanged)
  Q_PROPERTY(ESNAP_MODE snapMode READ snapMode WRITE setSnapMode NOTIFY snapModeChanged)
  Q_PROPERTY(double stepSize READ stepSize WRITE setStepSize NOTIFY stepSizeChanged)
  Q_PROPERTY(double availableWidth READ availableWidth NOTIFY availableWidthChanged)
  Q_PROPERTY(double availableHeight READ availableHeight NOTIFY availableHeightChanged)
  Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
  Q_PROPERTY(QQuickItem* gutter READ gutter WRITE setGutter NOTIFY gutterChanged)
  Q_PROPERTY(bool gutterHovered READ gutterHovered WRITE setGutterHovered NOTIFY gutterHoveredChanged)
  Q_PROPERTY(bool gutterPressed READ gutterPressed WRITE setGutterPressed NOTIFY gutterPressedChanged)

 public:
  enum ESNAP_MODE : qint32 { NoSnap = 0, SnapAlways = 1, SnapOnRelease = 2 };
  Q_ENUM(ESNAP_MODE)

  explicit RangeSliderEx(QQuickItem* parent = nullptr);

  double from() const { return from_; }
  void setFrom(double from);
  double to() const { return to_; }
  void setTo(double to);
  RangeSliderExHandle* first() const { return first_; }
  RangeSliderExHandle* second() const { return second_; }
  Qt::Orientation orientation() const { return orientation_; }
  void setOrientation(Qt::Orientation orientation);
  bool isHorizontal() const { return orientation_ == Qt::Horizontal; }
  bool isVertical() const { return orientation_ == Qt::Vertical; }
  QQuickItem* background() const { return background_; }
  void setBackground(QQuickItem* item);
  // The mean of the four; setting it sets all four.
  double padding() const;
  void setPadding(double padding);
  double leftPadding() const { return leftPadding_; }
  void setLeftPadding(double padding);
  double rightPadding() const { return rightPadding_; }
  void setRightPadding(double padding);
  double topPadding() const { return topPadding_; }
  void setTopPadding(double padding);
  double bottomPadding() const { return bottomPadding_; }
  void setBottomPadding(double padding);
  // SnapOnRelease is kept and reported; dragging with it does not snap.
  ESNAP_MODE snapMode() const { return snapMode_; }
  void setSnapMode(ESNAP_MODE mode);
  // A step of 0 or less means 0.1 wherever a step is used.
  double stepSize() const { return stepSize_; }
  void setStepSize(double step);
  double availableWidth() const;
  double availableHeight() const;
  bool hovered() const { return hovered_; }
  void setHovered(bool hovered);
  QQuickItem* gutter() const { return gutter_; }
  void setGutter(QQuickItem* item);
  bool gutterHovered() const { return gutterHovered_; }
  void setGutterHovered(bool hovered);
  bool gutterPressed() const { return gutterPressed_; }
  void setGutterPressed(bool pressed);

  // Both values limited to the range, first then second; the order is not checked.
  Q_INVOKABLE void setValues(double firstValue, double secondValue);

 signals:
  void fromChanged();
  void toChanged();
  void orientationChanged();
  void backgroundChanged();
  void paddingChanged();
  void leftPaddingChanged();
  void rightPaddingChanged();
  void topPaddingChanged();
  void bottomPaddingChanged();
  void snapModeChanged();
  void stepSizeChanged();
  void availableWidthChanged();
  void availableHeightChanged();
  void hoveredChanged();
  void gutterChanged();
  void gutterHoveredChanged();
  void gutterPressedChanged();
  void gutterMoved(double firstVal, double secondVal);

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hoverEnterEvent(QHoverEvent* event) override;
  void hoverMoveEvent(QHoverEvent* event) override;
  void hoverLeaveEvent(QHoverEvent* event) override;

 private:
  friend class RangeSliderExHandle;
  enum class Part { None, First, Second, Gutter };

  double limited(double value) const;
  double step() const;
  bool atFrom(double value) const;
  bool atTo(double value) const;
  Part hitTest(QPointF point) const;
  bool hits(QQuickItem* item, QPointF point) const;
  void raise(RangeSliderExHandle* handle);
  void emitPositions();

  double from_ = 0.0;
  double to_ = 1.0;
  RangeSliderExHandle* first_;
  RangeSliderExHandle* second_;
  Qt::Orientation orientation_ = Qt::Horizontal;
  QPointer<QQuickItem> background_;
  double leftPadding_ = 0.0;
  double topPadding_ = 0.0;
  double rightPadding_ = 0.0;
  double bottomPadding_ = 0.0;
  ESNAP_MODE snapMode_ = NoSnap;
  double stepSize_ = 0.0;
  bool hovered_ = false;
  QPointer<QQuickItem> gutter_;
  bool gutterHovered_ = false;
  bool gutterPressed_ = false;
  QPointF pressPosition_;
  double pressFirstValue_ = 0.0;
  double pressSecondValue_ = 0.0;
};
