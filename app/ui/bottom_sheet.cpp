// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/bottom_sheet.h"

#include "app/ui/await_signal.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mivelo {

namespace {
// Shows content in a panel at the bottom of a ModalLayer and hands its result to an awaiting
// caller. The sheet decides whether it may be dismissed and follows the pull on its handle; the
// layer places and moves it. Escape, a long enough pull and the layer's own request all end in
// close(), whose `closed` signal closes the layer and resumes showBottomSheet(). The layer is
// found through the sheet's parent, so calls made before the sheet is inside one skip it.
constexpr int kHandleBand = 36;  // the drag handle and the air under it
constexpr int kHandleWidth = 32;
constexpr int kHandleHeight = 4;
constexpr int kHandleTop = 14;

ModalLayer* layerOf(const QWidget* sheet) {
    return qobject_cast<ModalLayer*>(sheet->parentWidget());
}
}  // namespace

BottomSheet::BottomSheet(QWidget* content)
    : content_(content), scroll_(new QScrollArea(this)), margins_(20, 0, 20, 24) {
    setObjectName(QStringLiteral("bottomSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content.
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget() turned it on: the sheet paints the white
    content->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    // Leaves the handle's band outside the scroll area, so that presses there reach the sheet and
    // can start a pull.
    layout->setContentsMargins(0, kHandleBand, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll_);
    setContentMargins(margins_);
}

void BottomSheet::setDismissible(bool dismissible) {
    dismissible_ = dismissible;
    updateLayer();
}

// Saving blocks dismissal without touching dismissible_, so the earlier setting counts again once
// saving ends.
void BottomSheet::setSaving(bool saving) {
    saving_ = saving;
    if (saving && dragStartY_ >= 0) {
        // A pull under way springs back: the sheet stays.
        dragStartY_ = -1;
        dragOffset_ = 0;
        if (ModalLayer* layer = layerOf(this)) layer->setDragOffset(0);
    }
    updateLayer();
}

void BottomSheet::updateLayer() {
    if (ModalLayer* layer = layerOf(this)) layer->setDismissible(dismissible_ && !saving_);
}

void BottomSheet::setContentMargins(const QMargins& margins) {
    margins_ = margins;
    // Inside the scroll area, so that scrolled content runs to the sheet's edges.
    content_->setContentsMargins(margins);
    updateGeometry();
}

BottomSheet* BottomSheet::of(QWidget* inside) {
    for (QWidget* w = inside; w; w = w->parentWidget())
        if (auto* sheet = qobject_cast<BottomSheet*>(w)) return sheet;
    return nullptr;
}

// Closes whatever the dismissal rules say, which dismiss() checks first. Only the first call
// counts: its result is the one emitted, and later ones are ignored.
void BottomSheet::close(const QVariant& result) {
    if (closed_) return;
    closed_ = true;
    emit closed(result);
}

void BottomSheet::dismiss() {
    if (mayDismiss()) close();
}

int BottomSheet::heightForWidth(int width) const {
    // The full width is passed on because the side margins belong to the content itself.
    const int contentHeight = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                            : content_->sizeHint().height();
    return kHandleBand + contentHeight;
}

QSize BottomSheet::sizeHint() const {
    const QSize hint = content_->sizeHint();
    return {hint.width(), kHandleBand + hint.height()};
}

// The placement is queued so that it runs after the content has handled its own layout request.
// The event is only watched, never consumed.
bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    // The sheet's height follows its content: a field that appears makes it grow.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        if (ModalLayer* layer = layerOf(this))
            QMetaObject::invokeMethod(layer, &ModalLayer::placePanel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = theme::sheetRadius;
    // The box runs past the bottom edge by one radius: with a radius of 20 and a height of 300 it
    // ends at 320, so its lower corners fall outside the widget and are not seen.
    const QRectF box = QRectF(rect()).adjusted(0, 0, 0, r);  // rounded top corners only
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::surface);
    p.drawPath(path);
    p.setBrush(theme::withAlpha(theme::onSurfaceVariant, 0.4));
    p.drawRoundedRect(
        QRectF((width() - kHandleWidth) / 2.0, kHandleTop, kHandleWidth, kHandleHeight), 2, 2);
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        // Accepted even when the sheet refuses to close, so that Escape does not travel on to the
        // parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    // Measured on the screen, not in the sheet, because the sheet itself moves during the pull. A
    // dragStartY_ of -1 means no pull is under way.
    if (event->button() == Qt::LeftButton && event->position().y() < kHandleBand)
        dragStartY_ = qRound(event->globalPosition().y());
    // Other presses are accepted too; left alone, they would pass to the parent widget.
    event->accept();
}

void BottomSheet::mouseMoveEvent(QMouseEvent* event) {
    if (dragStartY_ < 0 || !mayDismiss()) return;
    // Only downward pulls count: from a start at 500, the pointer at 560 gives 60 and at 480 gives
    // 0.
    dragOffset_ = qMax(0, qRound(event->globalPosition().y()) - dragStartY_);
    if (ModalLayer* layer = layerOf(this)) layer->setDragOffset(dragOffset_);
}

void BottomSheet::mouseReleaseEvent(QMouseEvent*) {
    if (dragStartY_ < 0) return;
    // More than a quarter of the height closes the sheet: at 400 high, 101 closes and 100 springs
    // back.
    const bool farEnough = dragOffset_ > height() / 4;
    dragStartY_ = -1;
    dragOffset_ = 0;
    if (farEnough && mayDismiss()) {
        close();
        return;
    }
    if (ModalLayer* layer = layerOf(this)) layer->setDragOffset(0);
}

QCoro::Task<QVariant> showBottomSheet(QWidget* over, QWidget* content, SheetOptions options) {
    QPointer<QWidget> owner = over;
    if (!owner) {
        // With no owner there is no sheet to take the content, so it is deleted here and the
        // caller gets an empty result.
        delete content;
        co_return QVariant();
    }
    auto* sheet = new BottomSheet(content);
    sheet->setDismissible(options.dismissible);
    auto* layer = new ModalLayer(over, sheet, ModalLayer::Placement::Bottom);
    // Set on the layer directly: the sheet had no layer yet when setDismissible() ran above.
    layer->setDismissible(options.dismissible);
    QObject::connect(layer, &ModalLayer::dismissRequested, sheet, &BottomSheet::dismiss);
    QObject::connect(sheet, &BottomSheet::closed, layer, [layer] { layer->close(); });
    // A sheet opened by a screen goes with that screen.
    QObject::connect(over, &QObject::destroyed, sheet, [sheet] { sheet->close(); });
    layer->open();
    // Should the sheet be destroyed without closing, the wait still ends, with the empty QVariant
    // given here.
    ui::SignalOrDestroyed<BottomSheet, const QVariant&> closing(sheet, &BottomSheet::closed,
                                                                QVariant());
    QVariant result = co_await closing;
    co_return result;
}

}  // namespace mivelo
