// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QWidget>

namespace mivelo {

// One icon of the icon font, drawn at its size and colour (the wallet of the sign-in card, the
// lock of the PIN screens, the calculator beside the anti-robot answer, …).
class IconLabel : public QWidget {
    Q_OBJECT
public:
    explicit IconLabel(QString name, int size = 24, QColor colour = QColor(),
                       QWidget* parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString& name);
    void setColour(const QColor& colour);
    void setIconSize(int size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    int size_;
    QColor colour_;
};

}  // namespace mivelo
