#pragma once
// Ten colours that stay distinguishable for colour-blind viewers, handed out in turn or
// by any index, wrapping.

#include <QColor>
#include <QList>
#include <QObject>

#include "tqaui/export.h"

class TQAUI_API ColorBlindSafePaletteModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QColor> colorList READ colorList NOTIFY colorListChanged)
  Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
  Q_PROPERTY(QColor currentColor READ currentColor NOTIFY currentIndexChanged)

 public:
  explicit ColorBlindSafePaletteModel(QObject* parent = nullptr);

  QList<QColor> colorList() const;
  int currentIndex() const;
  void setCurrentIndex(int index);
  // Black while the current index is negative.
  QColor currentColor() const;

  // Steps the current index without a signal; after the largest int it starts at 0 again.
  Q_INVOKABLE QColor getNextColor();
  // Any index, negative ones too: -1 is the last colour.
  Q_INVOKABLE QColor getByWrappingIndex(int index);
  Q_INVOKABLE void resetIndex();

 signals:
  void colorListChanged();
  void currentIndexChanged();

 private:
  int currentIndex_ = -1;
  QList<QColor> colors_;
};
