#pragma once
#include <QDialog>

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
// or by Escape; a non-dismissible one only closes through its own buttons.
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
    // The widget that gets the keyboard focus when the dialog opens.
    void setInitialFocus(QWidget* widget);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int chromeHeight(int width) const;
    QLabel* title_;
    QSpacerItem* titleGap_;  // under the title; empty while there is no title
    QScrollArea* scroll_;
    QWidget* bodyHost_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
};

}  // namespace mivelo
