/*
 * Paints a hue-by-brightness gradient, cached in an image that is rebuilt at each resize, and
 * turns pointer positions into colours. A press, or a drag with the left button, moves the marker
 * and emits colorChanged; a release emits colorChosen. setSelected stores a colour but hides the
 * marker rather than placing it on the gradient.
 */
#include "platform/qt/color_palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace mw::qt {

ColorPalette::ColorPalette(QWidget* parent) : QWidget(parent) {
  setMinimumSize(180, 90);
  setCursor(Qt::CrossCursor);
}

QColor ColorPalette::ColorAt(QPoint p) const {
  // Each size is reduced by one so the last pixel maps to 1.0, and kept at least 1 so a tiny
  // widget never divides by zero.
  const int w = std::max(1, width() - 1), h = std::max(1, height() - 1);
  const double hue = std::clamp(p.x(), 0, w) / static_cast<double>(w);
  const double y = std::clamp(p.y(), 0, h) / static_cast<double>(h);
  // Top half runs from white to the full colour, bottom half from it to black.
  const double saturation = y < 0.5 ? y * 2 : 1.0;
  const double value = y < 0.5 ? 1.0 : 1.0 - (y - 0.5) * 2;
  // Hue is capped below 1.0 so the right edge stays short of a full turn back to hue 0; at the
  // bottom edge, y = 1 gives value 0, which is black.
  return QColor::fromHsvF(static_cast<float>(std::min(hue, 0.999)), static_cast<float>(saturation),
                          static_cast<float>(value));
}

void ColorPalette::resizeEvent(QResizeEvent*) {
  gradient_ = QImage(size(), QImage::Format_RGB32);
  for (int y = 0; y < height(); ++y)
    for (int x = 0; x < width(); ++x) gradient_.setPixel(x, y, ColorAt({x, y}).rgb());
}

void ColorPalette::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, gradient_);
  if (marker_.x() >= 0) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(marker_, 5, 5);
  }
}

void ColorPalette::setSelected(const QColor& color) {
  selected_ = color;
  marker_ = {-1, -1};
  update();
}

void ColorPalette::Pick(QPoint p) {
  marker_ = QPoint(std::clamp(p.x(), 0, width() - 1), std::clamp(p.y(), 0, height() - 1));
  selected_ = ColorAt(marker_);
  update();
}

void ColorPalette::mousePressEvent(QMouseEvent* e) {
  Pick(e->position().toPoint());
  emit colorChanged(selected_);
}

void ColorPalette::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  Pick(e->position().toPoint());
  emit colorChanged(selected_);
}

void ColorPalette::mouseReleaseEvent(QMouseEvent* e) {
  Pick(e->position().toPoint());
  emit colorChosen(selected_);
}

}  // namespace mw::qt
