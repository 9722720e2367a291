// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCoroTask>
#include <QDialog>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class QSpacerItem;

namespace mivelo {

// The look shared by every dialog: a white rounded card with a title, a scrollable body and the
// actions on the right. Open it with openDialog() (dialog_helper.h): it then shows inside the
// window, over a dim scrim. A dismissible dialog (the default) is rejected by a click on the scrim
// or by Escape; a non-dismissible one only closes through its own buttons. A dialog whose save is
// running is not dismissed at all (setSaving).
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    enum class ActionStyle { Text, Filled, Tonal, Danger };

    explicit ModalDialog(QWidget* parent);

    void setTitle(const QString& title);
    QString title() const;
    // Where the dialog's own content goes.
    QVBoxLayout* body() const { return body_; }
    // Adds an action at the right end of the action row (in the order added).
    QPushButton* addAction(const QString& text, ActionStyle style = ActionStyle::Text);

    void setDismissible(bool dismissible);
    bool isDismissible() const;
    // While the dialog saves what was typed: Escape and the scrim do nothing and every action is
    // disabled, `busyAction` (the one that saves) showing that it works. The dialog then closes
    // after a success, or stays as it was after a failure.
    void setSaving(bool saving, QPushButton* busyAction = nullptr);
    bool isSaving() const { return saving_; }
    // Runs the dialog's save with the dialog saving meanwhile. True when the operation answered
    // true; false when it answered false or threw (it has told the person why), or when the
    // dialog went away meanwhile: the caller checks its own pointer before touching anything.
    QCoro::Task<bool> runSaving(std::function<QCoro::Task<bool>()> operation,
                                QPushButton* busyAction);
    // The widget that gets the keyboard focus when the dialog opens.
    void setInitialFocus(QWidget* widget);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int chromeHeight(int width) const;
    void updateLayer();
    QLabel* title_;
    QSpacerItem* titleGap_;  // under the title; empty while there is no title
    QScrollArea* scroll_;
    QWidget* bodyHost_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
    QList<QPushButton*> actionButtons_;
    QList<bool> enabledBeforeSaving_;
    bool saving_ = false;
};

}  // namespace mivelo
