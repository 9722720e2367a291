// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QPushButton>

class QVariantAnimation;

namespace mivelo {

// A push button that, while busy, shows a small spinning progress circle in place of its label and
// icon and is disabled. Its text stays set, so its size never changes.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text = {}, QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    // Busy disables the button; leaving the busy state restores the enabled state it had before.
    void setBusy(bool busy);

signals:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool busy_ = false;
    bool enabledBeforeBusy_ = true;
    bool settingEnabled_ = false;
    QVariantAnimation* spin_;
};

}  // namespace mivelo
