// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/message_bar.h"

#include "app/ui/theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

namespace mivelo {

namespace {
// Shows queued messages one at a time in a bar laid over the bottom of a window. A message moves
// from the queue to current_ in showNext(), and phase_ then runs Hidden, Entering, Shown, Leaving
// and back to Hidden. The timer, a click, the action or a replacement calls dismiss(), which
// starts the closing animation; when that finishes, the handler set up in the constructor resets
// the bar and calls showNext() again. The animation drives progress_, from which both the position
// and the opacity are derived.
constexpr int kMaxWidth = 600;
constexpr int kSideMargin = 16;
constexpr int kBottomMargin = 20;
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kSlide = 14;
constexpr int kActionGap = 8;
}  // namespace

MessageBar* MessageBar::existing(QWidget* widget) {
    if (!widget) return nullptr;
    // Relies on the constructor making the bar a direct child of the window and giving it this
    // object name; changing either there would make of() create a second bar.
    return widget->window()->findChild<MessageBar*>(QStringLiteral("messageBar"),
                                                    Qt::FindDirectChildrenOnly);
}

MessageBar* MessageBar::of(QWidget* widget) {
    Q_ASSERT(widget);
    if (MessageBar* bar = existing(widget)) return bar;
    return new MessageBar(widget->window());
}

MessageBar::MessageBar(QWidget* window)
    : QWidget(window),
      actionButton_(new QPushButton(this)),
      timer_(new QTimer(this)),
      animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    // The show() overloads here take a text and hide QWidget::show(), so visibility is set through
    // setVisible().
    QWidget::setVisible(false);
    // The bar is in no layout, so it must watch the window's resizes to keep its place.
    window->installEventFilter(this);

    // The action reads as a light text button on the dark bar, reachable with Tab.
    actionButton_->setObjectName(QStringLiteral("messageBarAction"));
    actionButton_->setCursor(Qt::PointingHandCursor);
    actionButton_->setFocusPolicy(Qt::TabFocus);
    actionButton_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " font-weight: 600; padding: 6px 10px; border-radius: 6px; min-height: 0; }"
                       " QPushButton:hover { background: %2; }"
                       " QPushButton:focus { background: %2; border: 1px solid %1; }")
            .arg(theme::inversePrimary.name(),
                 theme::withAlpha(theme::inverseOnSurface, 0.12).name(QColor::HexArgb)));
    actionButton_->hide();
    connect(actionButton_, &QPushButton::clicked, this, &MessageBar::runAction);

    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &MessageBar::dismiss);

    animation_->setDuration(220);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        place();
        update();
    });
    // Reached only when an animation runs to its end, since stop() doesn't emit finished(). The
    // phase tells whether it was the entrance or the exit.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (phase_ == Phase::Entering) {
            phase_ = Phase::Shown;
        } else if (phase_ == Phase::Leaving) {
            // Copied because current_ is reset before the signal goes out.
            const QString closed = current_.text;
            phase_ = Phase::Hidden;
            current_ = Message{};
            actionButton_->hide();
            QWidget::setVisible(false);
            emit messageClosed(closed);
            showNext();
        }
    });
}

void MessageBar::setAnimationDuration(std::chrono::milliseconds duration) {
    // Zero or negative durations become 1 ms.
    animation_->setDuration(qMax<int>(1, int(duration.count())));
}

void MessageBar::show(const QString& text) { enqueue(Message{text, {}}); }

void MessageBar::replace(const QString& text) { replaceWith(Message{text, {}}); }

void MessageBar::show(const QString& text, MessageAction action) {
    enqueue(Message{text, std::move(action)});
}

void MessageBar::replace(const QString& text, MessageAction action) {
    replaceWith(Message{text, std::move(action)});
}

QStringList MessageBar::pendingTexts() const {
    QStringList texts;
    for (const Message& message : queue_) texts.append(message.text);
    return texts;
}

void MessageBar::enqueue(Message message) {
    queue_.append(std::move(message));
    // In any other phase the message waits; the end of the closing animation picks it up.
    if (phase_ == Phase::Hidden) showNext();
}

// With A on screen and B queued, replacing with C gives the queue C, B. Replacing with D before A
// has closed gives D, B, so C is never shown, while B keeps its turn.
void MessageBar::replaceWith(Message message) {
    // A replacement still waiting for the bar to close is superseded, not queued behind this one.
    if (replacementWaiting_ && !queue_.isEmpty())
        queue_.first() = std::move(message);
    else
        queue_.prepend(std::move(message));
    replacementWaiting_ = true;
    if (phase_ == Phase::Hidden)
        showNext();
    else
        dismiss();
}

void MessageBar::dismiss() {
    // Repeated calls are harmless: a bar already leaving isn't restarted, and a hidden one has
    // nothing to close.
    if (phase_ != Phase::Entering && phase_ != Phase::Shown) return;
    timer_->stop();
    // Forgets a paused time, so that the pointer leaving the closing bar doesn't start the timer
    // again.
    remainingOnHover_ = -1;
    phase_ = Phase::Leaving;
    animation_->stop();
    // Starts from the current progress, so a bar dismissed halfway through its entrance leaves
    // from there without a jump.
    animation_->setStartValue(progress_);
    animation_->setEndValue(0.0);
    animation_->setEasingCurve(QEasingCurve::InCubic);
    animation_->start();
}

void MessageBar::showNext() {
    if (queue_.isEmpty()) return;
    current_ = queue_.takeFirst();
    // The replacement, if there was one, stood first and has just been taken; a later replace()
    // must not overwrite an ordinary message.
    replacementWaiting_ = false;
    setAccessibleName(current_.text);
    const bool hasAction = !current_.action.label.isEmpty();
    actionButton_->setText(current_.action.label);
    actionButton_->setAccessibleName(current_.action.label);
    actionButton_->setVisible(hasAction);
    phase_ = Phase::Entering;
    progress_ = 0;
    // Comes after the text and the button are set, because the bar's size depends on both.
    place();
    // Puts the bar above sibling widgets added to the window since it was made.
    raise();
    QWidget::setVisible(true);
    emit messageShown(current_.text);
    // The time counts from the moment the bar appears.
    const std::chrono::milliseconds duration =
        hasAction && current_.action.duration.count() > 0 ? current_.action.duration : duration_;
    // The entrance is part of this time: at the defaults, 220 ms of the 4000. An action's own
    // duration counts only if it is positive.
    timer_->start(int(duration.count()));
    animation_->stop();
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->start();
}

int MessageBar::actionWidth() const {
    if (current_.action.label.isEmpty()) return 0;
    return actionButton_->sizeHint().width() + kActionGap;
}

int MessageBar::barWidth() const {
    const QWidget* window = parentWidget();
    const int available = window->width() - 2 * kSideMargin;
    const QFontMetrics fm(font());
    const int natural = fm.horizontalAdvance(current_.text) + 2 * kPaddingX + 2 + actionWidth();
    // Short texts still get 280 pixels and long ones stop at 600, but the window has the last
    // word: one 200 pixels wide leaves 200 − 2 × 16 = 168.
    return qMax(0, std::min({available, kMaxWidth, qMax(natural, 280)}));
}

QRect MessageBar::textRect(int width) const {
    const QFontMetrics fm(font());
    const int textWidth = qMax(1, width - 2 * kPaddingX - actionWidth());
    // The height of 10000 is just ample room, so that wrapping is limited by the width alone.
    const QRect bounds =
        fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, current_.text);
    return QRect(kPaddingX, kPaddingY, textWidth, qMax(bounds.height(), fm.height()));
}

QSize MessageBar::sizeHint() const {
    const int w = barWidth();
    return {w, qMax(48, textRect(w).height() + 2 * kPaddingY)};
}

void MessageBar::runAction() {
    // A second click during the closing animation doesn't run the action again.
    if (phase_ != Phase::Entering && phase_ != Phase::Shown) return;
    // Taken before the bar closes: the action may show the next message itself.
    const std::function<void()> triggered = std::move(current_.action.triggered);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    current_.action.triggered = nullptr;
    // Closing first means that a message shown by the action is queued and appears once this bar
    // has gone.
    dismiss();
    if (triggered) triggered();
}

void MessageBar::place() {
    const QWidget* window = parentWidget();
    const QSize size = sizeHint();
    const int x = (window->width() - size.width()) / 2;
    // In a window 600 high, a 48-pixel bar rests at y = 600 − 20 − 48 = 532; at progress 0 it sits
    // 14 lower, at 546.
    const int y =
        window->height() - kBottomMargin - size.height() + qRound((1.0 - progress_) * kSlide);
    setGeometry(x, y, size.width(), size.height());
    // Asks whether the button would show if the bar did: showNext() places everything while the
    // bar is still hidden, when isVisible() would be false.
    if (actionButton_->isVisibleTo(this)) {
        const QSize button = actionButton_->sizeHint();
        actionButton_->setGeometry(size.width() - kPaddingX / 2 - button.width(),
                                   (size.height() - button.height()) / 2, button.width(),
                                   button.height());
    }
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar can be skipped, as showNext() places it before it appears.
    if (watched == parentWidget() && event->type() == QEvent::Resize && phase_ != Phase::Hidden)
        place();
    return QWidget::eventFilter(watched, event);
}

void MessageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(qBound(0.0, progress_, 1.0));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::inverseSurface);
    p.drawRoundedRect(box, 8, 8);
    p.setPen(theme::inverseOnSurface);
    p.drawText(textRect(width()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
               current_.text);
}

void MessageBar::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the bar, so pressing and then dragging off it doesn't close it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        dismiss();
}

void MessageBar::enterEvent(QEnterEvent* event) {
    if (phase_ == Phase::Shown || phase_ == Phase::Entering) {
        // Read before stop(), since a stopped timer reports -1.
        remainingOnHover_ = timer_->remainingTime();
        timer_->stop();
    }
    QWidget::enterEvent(event);
}

void MessageBar::leaveEvent(QEvent* event) {
    // Leaves at least a second after the pointer goes: 300 ms remaining becomes 1000, while 2500
    // stays 2500.
    if (remainingOnHover_ >= 0 && (phase_ == Phase::Shown || phase_ == Phase::Entering))
        timer_->start(qMax(remainingOnHover_, 1000));
    remainingOnHover_ = -1;
    QWidget::leaveEvent(event);
}

}  // namespace mivelo
