// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLineEdit>

class QToolButton;

namespace mivelo {

// A password field shown as bullets, with an eye button at its end that shows or hides the text.
// The eye button is in the tab order after the field and works with Space and Enter.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(QWidget* parent = nullptr);

    bool isObscured() const { return echoMode() != QLineEdit::Normal; }
    void setObscured(bool obscured);
    // Without the eye button the text always stays hidden (the PIN unlock field).
    void setRevealButtonVisible(bool visible);
    QToolButton* revealButton() const { return eye_; }

signals:
    void obscuredChanged(bool obscured);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshEye();
    QToolButton* eye_;
};

}  // namespace mivelo
