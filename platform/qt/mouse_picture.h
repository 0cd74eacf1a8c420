#pragma once
// The mouse picture of the button page: res/mouse.svg drawn in the skin's colours, with one
// physical button lit. The skin lays out one picture per button ("highlight" names the SVG
// element) and the page shows the one of the slot under the pointer.
#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>

class QSvgRenderer;

namespace mw::qt {

class MousePicture : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString highlight READ highlight WRITE setHighlight)
  Q_PROPERTY(QColor bodyColor READ bodyColor WRITE setBodyColor)
  Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)
  Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor)

 public:
  MousePicture(QString svg_file, QWidget* parent);
  ~MousePicture() override;

  QString highlight() const { return highlight_; }
  void setHighlight(const QString& element);
  QColor bodyColor() const { return body_; }
  void setBodyColor(const QColor& c);
  QColor lineColor() const { return line_; }
  void setLineColor(const QColor& c);
  QColor accentColor() const { return accent_; }
  void setAccentColor(const QColor& c);

  // Where an element is drawn, in widget coordinates (empty when the picture has no such element).
  QRectF ElementRect(const QString& element);
  QSize sizeHint() const override { return {180, 246}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QSvgRenderer* Renderer();
  QRectF View(const QRectF& box) const;

  QString svg_file_;
  QString highlight_;
  QColor body_{0x26, 0x2a, 0x33}, line_{0x5b, 0x62, 0x70}, accent_{0x1f, 0xbf, 0xa3};
  std::unique_ptr<QSvgRenderer> renderer_;  // rebuilt when a colour changes
};

}  // namespace mw::qt
