// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractButton>

class QVariantAnimation;

namespace mivelo {

// A toggle switch: a rounded track with a thumb that slides to the right when on. Checkable,
// toggled by click, Space, or programmatically with setChecked(); emits toggled(bool).
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QVariantAnimation* slide_;
    bool hovered_ = false;
};

}  // namespace mivelo
