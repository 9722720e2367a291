// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/modal_layer.h"

#include "app/ui/message_bar.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace mivelo {

namespace {
// Lays a panel over a window's content, dims what lies beneath and holds the keyboard inside until
// it closes. The constructor takes the panel over and open() shows it; from then on an event
// filter on the whole application watches focus and shortcuts. progress_ runs from 0 to 1 on entry
// and back to 0 on exit, and both panelRect() and paintEvent() derive their result from it. A
// click on the scrim or Escape just emits dismissRequested(); closing starts in close(), and
// finish() hides the layer and schedules its deletion.
int openDurationMs = 220;
int closeDurationMs = 180;
constexpr int kDialogMargin = 24;
constexpr qreal kScrimOpacity = 0.32;
constexpr qreal kMaxSheetHeight = 0.9;
}  // namespace

// Zero or negative values become 1 ms. An animation already running keeps its duration, because
// open() and close() read these values when they start it.
void ModalLayer::setAnimationDurations(int openMs, int closeMs) {
    openDurationMs = qMax(1, openMs);
    closeDurationMs = qMax(1, closeMs);
}

// The panel's parent and flags are read in the initialiser list, before setParent() below replaces
// them; close() needs both to hand the panel back.
ModalLayer::ModalLayer(QWidget* anyWidgetOfWindow, QWidget* panel, Placement placement)
    : QWidget(anyWidgetOfWindow->window()),
      panel_(panel),
      returnParent_(panel->parentWidget()),
      returnFlags_(panel->windowFlags()),
      initialFocus_(panel->focusWidget()),
      placement_(placement),
      maxPanelWidth_(placement == Placement::Centre ? 560 : 640),
      animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("modalLayer"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    QWidget::setVisible(false);

    // A panel that arrives with its own top-level flags (a dialog) becomes a plain child here.
    panel->setAttribute(Qt::WA_Moved);
    // WA_Moved keeps a QDialog from choosing its own position when shown, which would fight
    // placePanel(). setParent() also hides the panel, so open() has to show it again.
    panel->setParent(this, Qt::Widget);
    panel->installEventFilter(this);
    parentWidget()->installEventFilter(this);
    // Forget the panel first: it is half destroyed when this runs.
    connect(panel, &QObject::destroyed, this, [this] {
        panel_ = nullptr;
        close(true);
    });

    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        placePanel();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (closing_) finish();
    });
}

ModalLayer::~ModalLayer() {
    qApp->removeEventFilter(this);
    // The panel dies with this layer: its destruction must not call back into a half-destroyed layer.
    if (panel_) disconnect(panel_, nullptr, this, nullptr);
}

QList<ModalLayer*> ModalLayer::layersOf(QWidget* widget) {
    QList<ModalLayer*> layers;
    if (!widget) return layers;
    for (QObject* child : widget->window()->children())
        if (auto* layer = qobject_cast<ModalLayer*>(child);
            layer && !layer->isClosing() && layer->isVisible())
            layers.append(layer);
    return layers;
}

void ModalLayer::setMaxPanelWidth(int width) {
    maxPanelWidth_ = width;
    placePanel();
}

// Negative offsets count as 0, so a panel cannot be pulled above its resting place. Only the
// bottom placement uses the offset.
void ModalLayer::setDragOffset(int offset) {
    dragOffset_ = qMax(0, offset);
    placePanel();
}

void ModalLayer::open() {
    QWidget* window = parentWidget();
    if (QWidget* focused = QApplication::focusWidget(); focused && focused->window() == window)
        focusBefore_ = focused;
    setGeometry(window->rect());
    QWidget::setVisible(true);
    // raise() also moves the layer to the end of the window's child list, the order that
    // isTopmost() and layersOf() rely on.
    raise();
    if (MessageBar* bar = MessageBar::existing(window)) bar->raise();
    if (panel_) panel_->setVisible(true);
    progress_ = 0;
    placePanel();
    // Installed before focusInside(), so that the FocusIn it causes can already be recorded in
    // lastFocusInside_.
    qApp->installEventFilter(this);
    focusInside();

    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(openDurationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    animation_->start();
}

void ModalLayer::close(bool animated) {
    if (closing_) return;
    closing_ = true;
    // The filter goes before focus returns to the content beneath; otherwise eventFilter() could
    // treat that as escaped focus.
    qApp->removeEventFilter(this);
    // A dialog goes back to the screen that made it, hidden, so that its caller can still read it.
    if (panel_ && returnParent_ && !panel_->isVisible()) {
        // Only a panel that is already hidden goes back; one still showing stays for the exit
        // animation. The destroyed connection remains, but when it later calls close(), closing_
        // makes that return at once.
        panel_->removeEventFilter(this);
        panel_->setParent(returnParent_, returnFlags_);
        panel_ = nullptr;
    }
    // If another open layer lies above this one, the focus is left alone.
    if (focusBefore_ && isTopmost()) focusBefore_->setFocus(Qt::OtherFocusReason);
    emit closed();
    if (!animated || !isVisible()) {
        finish();
        return;
    }
    animation_->stop();
    // Starting from the current progress avoids a jump when the layer closes during its entrance:
    // closed at 0.4, it runs from 0.4 to 0.
    animation_->setStartValue(progress_);
    animation_->setEndValue(0.0);
    animation_->setDuration(closeDurationMs);
    animation_->setEasingCurve(QEasingCurve::InCubic);
    animation_->start();
}

void ModalLayer::finish() {
    QWidget::setVisible(false);
    // Deletion is deferred because this can run inside a signal of the layer's own animation or
    // during the panel's destruction.
    deleteLater();
}

// Later siblings are stacked higher, so one open layer after this one is enough to answer false.
// Closing layers do not count, which lets the layer beneath take over as soon as the upper one
// starts to close.
bool ModalLayer::isTopmost() const {
    const QObjectList siblings = parentWidget()->children();
    for (qsizetype i = siblings.indexOf(const_cast<ModalLayer*>(this)) + 1; i < siblings.size();
         ++i)
        if (auto* layer = qobject_cast<ModalLayer*>(siblings[i]);
            layer && !layer->isClosing() && layer->isVisible())
            return false;
    return true;
}

bool ModalLayer::belongsHere(const QWidget* widget) const {
    return widget == this || isAncestorOf(widget);
}

// Follows the window's circular focus chain from the layer until it comes round again, keeping the
// panel's enabled, visible widgets that accept Tab. The order of the result is the Tab order.
QList<QWidget*> ModalLayer::focusCandidates() const {
    QList<QWidget*> list;
    if (!panel_) return list;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!panel_->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() ||
            !w->isVisibleTo(this))
            continue;
        // Focus given to such a widget lands on its proxy, so focusNextPrevChild() would not find
        // it in the list as the current position.
        if (w->focusProxy()) continue;
        list.append(w);
    }
    return list;
}

// Prefers the widget that had the panel's focus at construction, if it is still inside and
// enabled, then the first Tab stop. With neither, the layer takes the focus itself, so Escape
// still reaches keyPressEvent().
void ModalLayer::focusInside() {
    QWidget* target =
        initialFocus_ && panel_ && panel_->isAncestorOf(initialFocus_) && initialFocus_->isEnabled()
            ? initialFocus_.data()
            : nullptr;
    if (!target) {
        const QList<QWidget*> candidates = focusCandidates();
        target = candidates.isEmpty() ? this : candidates.first();
    }
    target->setFocus(Qt::PopupFocusReason);
}

// Qt passes Tab up through the parents, so handling it here stops the search before it reaches the
// window. Returning true even without candidates keeps focus from leaving the layer.
bool ModalLayer::focusNextPrevChild(bool next) {
    const QList<QWidget*> candidates = focusCandidates();
    if (candidates.isEmpty()) return true;
    const qsizetype at = candidates.indexOf(QApplication::focusWidget());
    qsizetype target;
    if (at < 0)
        target = next ? 0 : candidates.size() - 1;
    else
        target = (at + (next ? 1 : -1) + candidates.size()) % candidates.size();
    // Adding the size before the modulo keeps the index from going negative. With 3 candidates,
    // Tab from 2 gives (2 + 1 + 3) % 3 = 0, and Shift+Tab from 0 gives (0 - 1 + 3) % 3 = 2.
    candidates[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QRect ModalLayer::panelRect(qreal progress) const {
    if (!panel_) return {};
    if (placement_ == Placement::Centre) {
        const int maxW = qMax(0, qMin(maxPanelWidth_, width() - 2 * kDialogMargin));
        const QSize hint = panel_->sizeHint().expandedTo(panel_->minimumSizeHint());
        // The lower bound shrinks with the window so that it never exceeds the upper one. With the
        // 560 limit, a 400 px window allows 320 to 352 px; a 300 px window forces 252.
        const int w = qBound(qMin(320, maxW), hint.width(), maxW);
        int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(w) : hint.height();
        h = qMin(h, height() - 2 * kDialogMargin);
        // It rises a little as it appears.
        const int lift = qRound((1.0 - progress) * 16);
        return QRect((width() - w) / 2, (height() - h) / 2 + lift, w, h);
    }
    const int w = qMin(maxPanelWidth_, width());
    int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(w) : panel_->sizeHint().height();
    h = qMin(h, qRound(height() * kMaxSheetHeight));
    // At progress 0 the panel sits just below the bottom edge, and at 1 it rests on it. In an 800
    // px window its height is capped at 720.
    const int y = height() - h + qRound((1.0 - progress) * h) + dragOffset_;
    return QRect((width() - w) / 2, y, w, h);
}

void ModalLayer::placePanel() {
    if (panel_) panel_->setGeometry(panelRect(progress_));
}

bool ModalLayer::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) placePanel();
    return QWidget::event(event);
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
            if (watched == parentWidget()) {
                setGeometry(parentWidget()->rect());
                placePanel();
            }
            break;
        // The filter sees this event before the panel does. Queuing the placement lets the panel
        // update its layout first, so its new size hint is used.
        case QEvent::LayoutRequest:
            if (watched == panel_)
                QMetaObject::invokeMethod(this, &ModalLayer::placePanel, Qt::QueuedConnection);
            break;
        case QEvent::KeyPress:
            // A panel that may not be dismissed keeps Escape from reaching it (a dialog would reject).
            if (watched == panel_ && !dismissible_ &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                // Returning true keeps the key from the panel, and accepting it keeps Qt from
                // offering it to the panel's parents.
                event->accept();
                return true;
            }
            break;
        // Each open layer filters the application, so only the topmost one reacts. Widgets in
        // other windows, such as popups, are left alone.
        case QEvent::FocusIn:
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && w->window() == parentWidget() && isTopmost() && !closing_) {
                if (belongsHere(w)) {
                    lastFocusInside_ = w;
                } else if (!qobject_cast<MessageBar*>(w)) {
                    // Focus escaped under the scrim (a click cannot do it, code or a mnemonic can): bring it back.
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // The call is queued, so the layer may have started closing, or the
                            // remembered widget may be gone, by the time it runs.
                            if (closing_) return;
                            if (lastFocusInside_ && belongsHere(lastFocusInside_))
                                lastFocusInside_->setFocus(Qt::OtherFocusReason);
                            else
                                focusInside();
                        },
                        Qt::QueuedConnection);
                }
            }
            break;
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            if (isTopmost() && !closing_) {
                // Window shortcuts of the content beneath stay quiet while the layer is up.
                QObject* o = watched;
                while (o && !o->isWidgetType()) o = o->parent();
                // A shortcut may be sent to an object that is not a widget, such as a QAction, so
                // the loop climbs to the widget that owns it, or to null.
                auto* w = static_cast<QWidget*>(o);
                if (w && w->window() == parentWidget() && !belongsHere(w) &&
                    event->type() == QEvent::Shortcut)
                    return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void ModalLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme::withAlpha(theme::scrim, kScrimOpacity * progress_));
    if (!panel_ || !panel_->isVisible() || placement_ != Placement::Centre) return;
    // A soft shadow under the dialog card: a few widening, fading outlines.
    const QRectF card = QRectF(panel_->geometry());
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 6; ++i) {
        // The alpha falls from 0.035 for the innermost outline to about 0.006 for the sixth,
        // scaled by progress_. The outlines sit 2 px lower than the card, so the shadow falls
        // downwards.
        p.setPen(QPen(theme::withAlpha(theme::scrim, 0.035 * progress_ * (7 - i) / 6.0), 2));
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), theme::dialogRadius + i,
                          theme::dialogRadius + i);
    }
}

// Remembers where the press began: a drag that starts in the panel, such as a text selection, and
// ends on the scrim must not count as a dismissing click.
void ModalLayer::mousePressEvent(QMouseEvent* event) {
    pressedOnScrim_ = event->button() == Qt::LeftButton &&
                      !(panel_ && panel_->geometry().contains(event->position().toPoint()));
    event->accept();
}

void ModalLayer::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressedOnScrim_ && !(panel_ && panel_->geometry().contains(event->position().toPoint()));
    pressedOnScrim_ = false;
    event->accept();
    if (click && dismissible_ && !closing_) emit dismissRequested();
}

// Escape is accepted even when the layer may not be dismissed, so it does not travel on to the
// window.
void ModalLayer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (dismissible_ && !closing_) emit dismissRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace mivelo
