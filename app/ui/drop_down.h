// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QComboBox>

namespace mivelo {

// A drop-down in the fields' rounded style, its arrow the icon set's chevron (the style's own arrow
// box clashes with the rounded outline). Its open list shows every entry whole when the screen has
// room for them all (whatever maxVisibleItems says), and otherwise whole entries only, scrolling.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace mivelo
