#pragma once
// Helpers for QML dialogs: a window resizer attached to a window, the cutting of a dialog
// button box's default connections, and the base of events that carry their own action.

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

#include "tqaui/export.h"

class QWindow;

// Grows its window (the parent, a QQuickWindow or any other QWindow) to at least a size,
// keeping it on its screen, and raises its minimum size; popMinSize undoes the last push
// unless the user has moved or resized the window since. Pushes nest. On a parent that is
// no window both operations do nothing.
class TQAUI_API DialogWindowResizer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("QML.Attached", "DialogWindowResizer")
  Q_CLASSINFO("QML.Element", "auto")

 public:
  // QML makes one per attachee through this factory, the attachee as parent.
  using QmlAttachedType = DialogWindowResizer;
  static DialogWindowResizer* qmlAttachedProperties(QObject* attachee);

  explicit DialogWindowResizer(QObject* attachee);

  Q_INVOKABLE void pushMinSize(QSize size);
  // Nothing on an empty stack.
  Q_INVOKABLE void popMinSize();

 private:
  struct Entry {
    QRect geometry;
    QSize minimumSize;
  };

  QWindow* window() const;
  void trackChange(int value, int (QRect::*edge)() const, bool resize);

  QList<std::optional<Entry>> stack_;
  bool movedByUser_ = false;
  bool resizedByUser_ = false;
  bool applying_ = false;
  std::optional<QRect> lastGeometry_;
};

// Cuts every connection of a button box's accepted() and rejected() signals, so that a
// dialog decides itself what its buttons do. The box is not owned; once it is destroyed
// the helper holds null.
class TQAUI_API DialogButtonBoxHelper : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* buttonBox READ buttonBox WRITE setButtonBox NOTIFY buttonBoxChanged)

 public:
  explicit DialogButtonBoxHelper(QObject* parent = nullptr);

  QObject* buttonBox() const;
  void setButtonBox(QObject* box);

  // Again, for connections made after the box was set.
  Q_INVOKABLE void disconnectDefaultSignals();

 signals:
  void buttonBoxChanged();

 private:
  QPointer<QObject> buttonBox_;
};

// Cuts every connection of clicked(), accepted() and rejected() of the object in the
// dialog's "footer" property; nothing without a dialog or a footer.
TQAUI_API void DisconnectDialogButtonBox(QObject* dialog);

// An event that carries its own action, run by whoever receives it.
class TQAUI_API IInvokeEvent : public QEvent {
 public:
  explicit IInvokeEvent(int type = QEvent::User);
  IInvokeEvent(const IInvokeEvent& other);
  IInvokeEvent& operator=(const IInvokeEvent& other);
  ~IInvokeEvent() override;

  virtual void invoke() = 0;
};
