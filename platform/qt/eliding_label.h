#pragma once
// A label that gives way: beside fixed controls it takes the room left and shows a
// line too long for it with "…" in the middle (the start and the end stay readable), instead
// of pushing its neighbours out of the window or being cut off mid-letter.
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace mw::qt {

class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    QStringList lines = text().split(u'\n');
    for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideMiddle, room.width());
    style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), lines.join(u'\n'),
                          foregroundRole());
  }
};

}  // namespace mw::qt
