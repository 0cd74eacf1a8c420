#pragma once
// A combo box whose shown text ends in "…" when it is longer than the box (a profile name of
// up to 49 letters in a box sized for the layout), instead of being cut off mid-letter.
#include <QComboBox>
#include <QStyleOptionComboBox>

namespace mw::qt {

class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void initStyleOption(QStyleOptionComboBox* option) const override {
    QComboBox::initStyleOption(option);
    const int room = style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this).width();
    if (room > 0) option->currentText = fontMetrics().elidedText(option->currentText, Qt::ElideRight, room);
  }
};

}  // namespace mw::qt
