#pragma once
// A label that gives way: beside fixed controls it takes the room left and ends a line too
// long for it in "…" (its start, the figures or the name, stays readable), instead of pushing
// its neighbours out of the window or being cut off mid-letter.
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace mw::qt {

class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // It asks for no width of its own: what it gets is the room its stretch leaves it, so a
  // note appearing never widens the group it stands in.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    QStringList lines = text().split(u'\n');
    for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), lines.join(u'\n'),
                          foregroundRole());
  }
};

}  // namespace mw::qt
