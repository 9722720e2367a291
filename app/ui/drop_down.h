#pragma once
#include <QComboBox>

namespace mivelo {

// A drop-down in the fields' rounded style, its arrow the icon set's chevron (the style's own arrow
// box clashes with the rounded outline).
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace mivelo
