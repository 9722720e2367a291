// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>

class QPushButton;
class QTimer;
class QVariantAnimation;

namespace mivelo {

// An action offered at the right end of a bar (« Annuler l’import »): the bar stays `duration`
// (the bar's own duration when zero) and closes once the action is chosen, then runs it.
struct MessageAction {
    QString label;
    std::function<void()> triggered;
    std::chrono::milliseconds duration{0};
};

// The transient message bar at the bottom of a window: an overlay over the window's content (not a
// window of its own), shown for 4 seconds, then closed with a short slide-and-fade. One bar per
// window, found or made by of(). A click on the bar closes it at once; hovering it pauses its time.
//
// show() waits behind the bar being shown (each message gets its full time, in order); replace()
// closes the bar being shown at once and shows its text next.
class MessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // The bar of the window that holds `widget`, made on first use.
    static MessageBar* of(QWidget* widget);
    // The bar of that window if one was made already, else null.
    static MessageBar* existing(QWidget* widget);

    void show(const QString& text);
    void replace(const QString& text);
    // The same with an action beside the text.
    void show(const QString& text, MessageAction action);
    void replace(const QString& text, MessageAction action);
    // Closes the bar being shown (with its animation); the next waiting text follows.
    void dismiss();

    // What is on screen now (empty when no bar is shown) and what waits behind it.
    QString currentText() const { return current_.text; }
    bool isShowingMessage() const { return phase_ != Phase::Hidden; }
    QStringList pendingTexts() const;
    // The action's button of the bar shown now (hidden when it has none).
    QPushButton* actionButton() const { return actionButton_; }
    QString currentActionLabel() const { return current_.action.label; }

    // How long a bar stays, and how long it takes to appear or close (tests shorten both).
    void setDisplayDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    std::chrono::milliseconds displayDuration() const { return duration_; }
    void setAnimationDuration(std::chrono::milliseconds duration);

    QSize sizeHint() const override;

signals:
    void messageShown(const QString& text);
    void messageClosed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Phase { Hidden, Entering, Shown, Leaving };
    struct Message {
        QString text;
        MessageAction action;
    };
    explicit MessageBar(QWidget* window);
    void enqueue(Message message);
    void replaceWith(Message message);
    void showNext();
    void place();
    void runAction();
    QRect textRect(int barWidth) const;
    int actionWidth() const;
    int barWidth() const;

    QList<Message> queue_;
    Message current_;
    QPushButton* actionButton_;
    Phase phase_ = Phase::Hidden;
    std::chrono::milliseconds duration_ = kDefaultDuration;
    QTimer* timer_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;  // 0 hidden, 1 fully shown
    int remainingOnHover_ = -1;
    bool replacementWaiting_ = false;  // the first queued text came from replace()
};

}  // namespace mivelo
