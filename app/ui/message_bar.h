// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QStringList>
#include <QWidget>
#include <chrono>

class QTimer;
class QVariantAnimation;

namespace mivelo {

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
    // Closes the bar being shown (with its animation); the next waiting text follows.
    void dismiss();

    // What is on screen now (empty when no bar is shown) and what waits behind it.
    QString currentText() const { return current_; }
    bool isShowingMessage() const { return phase_ != Phase::Hidden; }
    QStringList pendingTexts() const { return queue_; }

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
    explicit MessageBar(QWidget* window);
    void showNext();
    void place();
    QRect textRect(int barWidth) const;
    int barWidth() const;

    QStringList queue_;
    QString current_;
    Phase phase_ = Phase::Hidden;
    std::chrono::milliseconds duration_ = kDefaultDuration;
    QTimer* timer_;
    QVariantAnimation* animation_;
    qreal progress_ = 0;  // 0 hidden, 1 fully shown
    int remainingOnHover_ = -1;
    bool replacementWaiting_ = false;  // the first queued text came from replace()
};

}  // namespace mivelo
