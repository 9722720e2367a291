#pragma once
#include <QFrame>

namespace mivelo {

// A white rounded card with a hairline border and a soft shadow, painted by hand (no graphics
// effect). Give it a layout like any QFrame; its default content margins are 24.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    void setRadius(int radius);
    int radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int radius_;
};

}  // namespace mivelo
