/*
 * Draws an SVG mouse in colours set through properties, with one named element filled in the
 * accent colour. The QSvgRenderer is built lazily. The file's <style> block is replaced by CSS
 * built from the body and line colours, so changing either drops the renderer and the next paint
 * rebuilds it. The accent colour is used only while painting, so changing it only repaints.
 * ElementRect and paintEvent share View's fit-and-centre mapping from the SVG's view box to widget
 * pixels.
 */
#include "platform/qt/mouse_picture.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cstdio>

#include "platform/qt/skin.h"

namespace mw::qt {

MousePicture::MousePicture(QString svg_file, QWidget* parent) : QWidget(parent), svg_file_(std::move(svg_file)) {
  // Mouse events pass through to the widgets beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the slots under the pointer keep their hover
}

MousePicture::~MousePicture() = default;

void MousePicture::setHighlight(const QString& element) {
  highlight_ = element;
  update();
}

void MousePicture::setBodyColor(const QColor& c) {
  body_ = c;
  // Body and line colours are baked into the renderer's CSS, so the cached renderer is dropped.
  renderer_.reset();
  update();
}

void MousePicture::setLineColor(const QColor& c) {
  line_ = c;
  renderer_.reset();
  update();
}

void MousePicture::setAccentColor(const QColor& c) {
  accent_ = c;
  update();
}

QSvgRenderer* MousePicture::Renderer() {
  // A failed read still leaves an empty, invalid renderer cached, so paintEvent draws nothing and
  // the read is not retried until a body or line colour changes.
  if (renderer_) return renderer_.get();
  renderer_ = std::make_unique<QSvgRenderer>();
  const Result<QByteArray> file = ReadSkinFile(svg_file_);
  if (!file) {
    std::fprintf(stderr, "mousewright: %s\n", file.error().c_str());
    return renderer_.get();
  }
  // The skin's colours in place of the file's own style block.
  static const QRegularExpression kStyle(QStringLiteral("<style[^>]*>.*</style>"),
                                         QRegularExpression::DotMatchesEverythingOption);
  // The key fill is the body colour made 18% lighter.
  const QString keys = body_.lighter(118).name();
  const QString css = QStringLiteral(
                          "<style type=\"text/css\">.body{fill:%1;stroke:%2;stroke-width:2}"
                          ".key{fill:%3;stroke:%2;stroke-width:1.5}.mark{fill:%2;stroke:none}</style>")
                          .arg(body_.name(), line_.name(), keys);
  QString svg = QString::fromUtf8(*file);
  // The greedy pattern replaces everything from the first <style to the last </style>. A file with
  // no style block keeps its own colours.
  svg.replace(kStyle, css);
  if (!renderer_->load(svg.toUtf8()))
    std::fprintf(stderr, "mousewright: the mouse picture %s is not a valid SVG file\n", qPrintable(svg_file_));
  return renderer_.get();
}

QRectF MousePicture::View(const QRectF& box) const {
  // The whole picture, as large as fits, centred, in its own proportions.
  QSizeF size = box.size();
  size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
  // With a 100×150 view box in the 180×246 default size, the height limits the scale to 1.64,
  // giving 164×246 at x = (180−164)/2 = 8.
  return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

QRectF MousePicture::ElementRect(const QString& element) {
  QSvgRenderer* r = Renderer();
  if (!r->isValid() || !r->elementExists(element)) return {};
  const QRectF box = r->viewBoxF();
  const QRectF view = View(box);
  const qreal scale = view.width() / box.width();
  // The element's bounds are mapped through its own transform into view-box coordinates, then
  // shifted by the view box's origin, scaled and offset into the widget.
  const QRectF e = r->transformForElement(element).mapRect(r->boundsOnElement(element));
  return {view.x() + (e.x() - box.x()) * scale, view.y() + (e.y() - box.y()) * scale, e.width() * scale,
          e.height() * scale};
}

void MousePicture::paintEvent(QPaintEvent*) {
  QSvgRenderer* r = Renderer();
  if (!r->isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  r->render(&painter, View(r->viewBoxF()));
  if (highlight_.isEmpty()) return;
  const QRectF target = ElementRect(highlight_);
  if (target.isEmpty()) return;
  // The lit button: its own shape, filled with the accent colour.
  const qreal dpr = devicePixelRatioF();
  // The image is sized in device pixels, one pixel larger to absorb rounding, so the lit shape
  // stays sharp on high-density screens.
  QImage lit((target.size() * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  lit.setDevicePixelRatio(dpr);
  lit.fill(Qt::transparent);
  {
    QPainter p(&lit);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, highlight_, QRectF(QPointF(0, 0), target.size()));
    // SourceIn keeps only the rendered element's coverage, so the fill takes the button's own
    // shape rather than its bounding box.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), target.size() + QSizeF(1, 1)), accent_);
  }
  painter.drawImage(target.topLeft(), lit);
}

}  // namespace mw::qt
