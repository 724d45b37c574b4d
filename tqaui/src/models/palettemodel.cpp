/*
 * Hands out colours from a fixed list of ten, either by position or one after another through a
 * running index. The index may grow past the list, because the colour is looked up by remainder; a
 * negative one means that no colour is current, and currentColor then gives black.
 */
#include "tqaui/palettemodel.h"

#include <limits>

ColorBlindSafePaletteModel::ColorBlindSafePaletteModel(QObject* parent)
    : QObject(parent),
      colors_{QColor(0, 109, 219),  QColor(146, 0, 0),    QColor(73, 0, 146),   QColor(146, 73, 0),
              QColor(182, 109, 255), QColor(219, 109, 0), QColor(109, 182, 255), QColor(36, 255, 36),
              QColor(143, 169, 196), QColor(255, 182, 219)} {}

QList<QColor> ColorBlindSafePaletteModel::colorList() const { return colors_; }

int ColorBlindSafePaletteModel::currentIndex() const { return currentIndex_; }

void ColorBlindSafePaletteModel::setCurrentIndex(int index) {
  if (index == currentIndex_) return;
  currentIndex_ = index;
  emit currentIndexChanged();
}

QColor ColorBlindSafePaletteModel::currentColor() const {
  if (currentIndex_ < 0) return QColor(0, 0, 0);
  return colors_.at(currentIndex_ % colors_.size());
}

QColor ColorBlindSafePaletteModel::getNextColor() {
  // Restarts at 0 because adding 1 to the largest int would overflow. After resetIndex the step
  // goes from -1 to 0, the first colour.
  currentIndex_ = currentIndex_ == std::numeric_limits<int>::max() ? 0 : currentIndex_ + 1;
  return getByWrappingIndex(currentIndex_);
}

QColor ColorBlindSafePaletteModel::getByWrappingIndex(int index) {
  // C++'s remainder takes the sign of the index; the list position must not.
  const int count = static_cast<int>(colors_.size());
  // With ten colours, 23 gives 3, while -1 gives remainder -1 and so position 9.
  const int remainder = index % count;
  return colors_.at(remainder < 0 ? remainder + count : remainder);
}

void ColorBlindSafePaletteModel::resetIndex() {
  currentIndex_ = -1;
  emit currentIndexChanged();
}
