#pragma once
// The colour palette control: hue across, saturation and brightness down. Dragging reports
// the colour under the pointer; releasing the button reports the final choice.
#include <QColor>
#include <QImage>
#include <QWidget>

namespace mw::qt {

class ColorPalette : public QWidget {
  Q_OBJECT
 public:
  explicit ColorPalette(QWidget* parent = nullptr);
  QColor selected() const { return selected_; }
  void setSelected(const QColor& color);
  QSize sizeHint() const override { return {260, 120}; }

 signals:
  void colorChanged(QColor color);
  void colorChosen(QColor color);  // the button was released

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QColor ColorAt(QPoint p) const;
  void Pick(QPoint p);

  QImage gradient_;
  QColor selected_ = Qt::red;
  QPoint marker_{-1, -1};
};

}  // namespace mw::qt
