/*
 * Enlarges a window for a while and puts it back, and cuts the default signal connections of
 * dialog button boxes. On a window, each pushMinSize() adds one stack entry and each popMinSize()
 * takes the latest off, so the calls have to be paired. In between, trackChange() notes moves and
 * resizes by the user, which the pop then leaves alone. The button box functions are independent
 * of this and look signals up by name.
 */
#include "tqaui/dialoghelpers.h"

#include <QMetaMethod>
#include <QMetaType>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <algorithm>

DialogWindowResizer* DialogWindowResizer::qmlAttachedProperties(QObject* attachee) {
  return new DialogWindowResizer(attachee);
}

DialogWindowResizer::DialogWindowResizer(QObject* attachee) : QObject(attachee) {
  // An attachee that is no window gets no connections, and push and pop then return without
  // effect.
  QWindow* w = window();
  if (!w) return;
  connect(w, &QWindow::xChanged, this, [this](int v) { trackChange(v, &QRect::x, false); });
  connect(w, &QWindow::yChanged, this, [this](int v) { trackChange(v, &QRect::y, false); });
  connect(w, &QWindow::widthChanged, this, [this](int v) { trackChange(v, &QRect::width, true); });
  connect(w, &QWindow::heightChanged, this, [this](int v) { trackChange(v, &QRect::height, true); });
}

QWindow* DialogWindowResizer::window() const { return qobject_cast<QWindow*>(parent()); }

void DialogWindowResizer::trackChange(int value, int (QRect::*edge)() const, bool resize) {
  // Catches the changes that arrive while this object is setting the geometry itself; the check
  // below handles those that arrive later.
  if (applying_) return;
  // The window system reports the geometry this object gave late, one edge at a time.
  if (lastGeometry_ && value == ((*lastGeometry_).*edge)()) return;
  (resize ? resizedByUser_ : movedByUser_) = true;
}

void DialogWindowResizer::pushMinSize(QSize size) {
  QWindow* w = window();
  if (!w) return;
  const QPoint position = w->position();
  const QSize current = w->size();
  // Only the outermost push forgets earlier user changes; a nested one must keep them for the pops
  // still to come.
  if (stack_.isEmpty()) movedByUser_ = resizedByUser_ = false;
  if (current.width() >= size.width() && current.height() >= size.height()) {
    // An empty entry keeps pushes and pops paired although there is nothing to undo.
    stack_.append(std::nullopt);
    return;
  }
  const QSize grown(std::max(current.width(), size.width()), std::max(current.height(), size.height()));
  const QRect available = w->screen() ? w->screen()->availableGeometry() : QRect();
  const QMargins margins = w->frameMargins();
  QPoint target = position;
  bool move = false;
  // With right() at 1919, no margin, x at 1500 and a grown width of 600, the edge would be at
  // 2100, so x becomes 1319.
  if (position.x() + grown.width() + margins.right() > available.right()) {
    target.setX(available.right() - margins.right() - grown.width());
    move = true;
  }
  if (position.y() + grown.height() + margins.bottom() > available.bottom()) {
    target.setY(available.bottom() - margins.bottom() - grown.height());
    move = true;
  }
  const QSize oldMinimum = w->minimumSize();
  const QSize newMinimum = oldMinimum.expandedTo(size);
  applying_ = true;
  if (move) w->setPosition(target);
  w->resize(grown);
  if (newMinimum != oldMinimum) w->setMinimumSize(newMinimum);
  applying_ = false;
  lastGeometry_ = QRect(target, grown);
  stack_.append(Entry{QRect(position, current), oldMinimum});
}

void DialogWindowResizer::popMinSize() {
  QWindow* w = window();
  if (!w || stack_.isEmpty()) return;
  const std::optional<Entry> entry = stack_.takeLast();
  if (entry) {
    applying_ = true;
    lastGeometry_ = entry->geometry;
    // The minimum is restored before the window shrinks, as the larger one could hold the size.
    w->setMinimumSize(entry->minimumSize);
    // A window the user only moved gets its old size back where it now stands; one the user
    // resized keeps its whole geometry.
    if (!movedByUser_ && !resizedByUser_) {
      w->setGeometry(entry->geometry);
    } else if (!resizedByUser_) {
      w->resize(entry->geometry.size());
    }
    applying_ = false;
  }
  if (stack_.isEmpty()) movedByUser_ = resizedByUser_ = false;
}

namespace {

// String-based, so that any object with these signals serves, from every receiver.
void DisconnectSignals(QObject* object, std::initializer_list<const char*> signatures) {
  const QMetaObject* meta = object->metaObject();
  for (const char* signature : signatures) {
    const int index = meta->indexOfSignal(signature);
    // The null receiver and the empty method act as wildcards, so connections made elsewhere go
    // too. A signal the object lacks is skipped.
    if (index >= 0) QObject::disconnect(object, meta->method(index), nullptr, QMetaMethod());
  }
}

void DisconnectAcceptReject(QObject* box) { DisconnectSignals(box, {"accepted()", "rejected()"}); }

}  // namespace

DialogButtonBoxHelper::DialogButtonBoxHelper(QObject* parent) : QObject(parent) {}

QObject* DialogButtonBoxHelper::buttonBox() const { return buttonBox_.data(); }

void DialogButtonBoxHelper::setButtonBox(QObject* box) {
  if (box == buttonBox_.data()) return;
  buttonBox_ = box;
  // This comes before buttonBoxChanged(), so connections made by its handlers survive.
  if (box) DisconnectAcceptReject(box);
  emit buttonBoxChanged();
}

void DialogButtonBoxHelper::disconnectDefaultSignals() {
  if (buttonBox_) DisconnectAcceptReject(buttonBox_.data());
}

void DisconnectDialogButtonBox(QObject* dialog) {
  if (!dialog) return;
  const QVariant footer = dialog->property("footer");
  if (!footer.isValid()) return;
  QObject* box = nullptr;
  // The variant may hold a pointer to any QObject subclass, so the stored pointer is read directly
  // instead of asking for one exact type.
  if (footer.metaType().flags() & QMetaType::PointerToQObject) {
    box = *static_cast<QObject* const*>(footer.constData());
  } else {
    QMetaType::convert(footer.metaType(), footer.constData(), QMetaType::fromType<QObject*>(), &box);
  }
  if (box) DisconnectSignals(box, {"clicked()", "accepted()", "rejected()"});
}

IInvokeEvent::IInvokeEvent(int type) : QEvent(static_cast<QEvent::Type>(type)) {}
IInvokeEvent::IInvokeEvent(const IInvokeEvent& other) = default;
IInvokeEvent& IInvokeEvent::operator=(const IInvokeEvent& other) = default;
IInvokeEvent::~IInvokeEvent() = default;
