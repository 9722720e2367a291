// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/modal_dialog.h"

#include "app/ui/busy_button.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace mivelo {

namespace {
constexpr int kPadding = 24;
constexpr int kTitleGap = 16;
constexpr int kActionsGap = 24;
constexpr int kMinWidth = 340;
// Limits how far a title can widen the card, not the width of the title label itself.
constexpr int kTitleMaxWidth = 480;
}  // namespace

ModalDialog::ModalDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("modalDialog"));
    setProperty("dismissible", true);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizeGripEnabled(false);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    title_->setWordWrap(true);
    theme::setTextRole(title_, theme::TextRole::Headline);
    title_->hide();

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    bodyHost_ = new QWidget;
    bodyHost_->setObjectName(QStringLiteral("scrollBody"));
    bodyHost_->setAutoFillBackground(false);
    body_ = new QVBoxLayout(bodyHost_);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(16);
    scroll_->setWidget(bodyHost_);
    bodyHost_->setAutoFillBackground(false);  // setWidget() turned it on: the card paints the white
    // What the body shows later (a refusal under a field) asks for room inside the scroll area,
    // which keeps the request to itself: the dialog passes it on so that its layer makes it taller.
    bodyHost_->installEventFilter(this);

    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    actions_->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding - 4);
    layout->setSpacing(0);
    layout->addWidget(title_);
    titleGap_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addItem(titleGap_);
    layout->addWidget(scroll_, 1);
    layout->addSpacing(kActionsGap);
    layout->addLayout(actions_);
}

void ModalDialog::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    titleGap_->changeSize(0, title.isEmpty() ? 0 : kTitleGap, QSizePolicy::Minimum,
                          QSizePolicy::Fixed);
    if (layout()) layout()->invalidate();
    setWindowTitle(title);
    setAccessibleName(title);
}

QString ModalDialog::title() const { return title_->text(); }

QPushButton* ModalDialog::addAction(const QString& text, ActionStyle style) {
    auto* button = new BusyButton(text, this);
    switch (style) {
        case ActionStyle::Text:
            theme::setButtonVariant(button, theme::ButtonVariant::Text);
            break;
        case ActionStyle::Filled:
            theme::setButtonVariant(button, theme::ButtonVariant::Filled);
            break;
        case ActionStyle::Tonal:
            theme::setButtonVariant(button, theme::ButtonVariant::Tonal);
            break;
        case ActionStyle::Danger:
            theme::setButtonVariant(button, theme::ButtonVariant::Danger);
            break;
    }
    // Enter activates the emphasised action, never whichever button last had the focus; Enter on
    // a focused action activates that one (keyPressEvent). The layer is no window of its own, so
    // Qt's automatic default buttons would lose the emphasised one for good once it lost focus.
    button->setAutoDefault(false);
    if (style != ActionStyle::Text) button->setDefault(true);
    actions_->addWidget(button);
    actionButtons_.append(button);
    return button;
}

void ModalDialog::setDismissible(bool dismissible) {
    setProperty("dismissible", dismissible);
    updateLayer();
}

void ModalDialog::setSaving(bool saving, QPushButton* busyAction) {
    if (saving == saving_) return;
    saving_ = saving;
    if (saving) {
        enabledBeforeSaving_.clear();
        for (QPushButton* button : actionButtons_) {
            enabledBeforeSaving_.append(button->isEnabled());
            if (auto* busy = qobject_cast<BusyButton*>(button); busy && button == busyAction)
                busy->setBusy(true);
            else
                button->setEnabled(false);
        }
    } else {
        for (qsizetype i = 0; i < actionButtons_.size(); ++i) {
            if (auto* busy = qobject_cast<BusyButton*>(actionButtons_[i]); busy && busy->isBusy())
                busy->setBusy(false);
            else
                actionButtons_[i]->setEnabled(enabledBeforeSaving_.value(i, true));
        }
    }
    updateLayer();
}

QCoro::Task<bool> ModalDialog::runSaving(std::function<QCoro::Task<bool>()> operation,
                                         QPushButton* busyAction) {
    QPointer<ModalDialog> self(this);
    setSaving(true, busyAction);
    bool saved = false;
    try {
        QCoro::Task<bool> saving = operation();
        saved = co_await saving;
    } catch (...) {}
    if (!self) co_return false;
    setSaving(false);
    co_return saved;
}

void ModalDialog::updateLayer() {
    // Shown in the window, the dialog is the panel of its layer: the scrim follows the dialog.
    if (auto* layer = qobject_cast<ModalLayer*>(parentWidget()); layer && layer->panel() == this)
        layer->setDismissible(isDismissible() && !saving_);
}

bool ModalDialog::isDismissible() const { return property("dismissible").toBool(); }

// On a dialog that is not shown yet, Qt only remembers this choice. ModalLayer reads it with
// focusWidget() in its constructor, so call this before the layer is made.
void ModalDialog::setInitialFocus(QWidget* widget) { widget->setFocus(Qt::OtherFocusReason); }

// Height of everything but the body: margins of 24 and 20, the 24 px gap and the button row, plus
// the wrapped title and its gap if there is one. isHidden() is used because isVisible() is also
// false while the dialog itself is not shown.
int ModalDialog::chromeHeight(int width) const {
    const QMargins m = layout()->contentsMargins();
    int h = m.top() + m.bottom() + kActionsGap + actions_->sizeHint().height();
    if (!title_->isHidden()) h += title_->heightForWidth(width - m.left() - m.right()) + kTitleGap;
    return h;
}

int ModalDialog::heightForWidth(int width) const {
    const QMargins m = layout()->contentsMargins();
    const int inner = width - m.left() - m.right();
    const int bodyHeight = body_->hasHeightForWidth() ? body_->totalHeightForWidth(inner)
                                                      : body_->totalSizeHint().height();
    return chromeHeight(width) + bodyHeight;
}

QSize ModalDialog::sizeHint() const {
    const QMargins m = layout()->contentsMargins();
    // Wide enough for a short title on one line ("Supprimer la transaction ?" should not leave its
    // question mark alone on a second line); a long one wraps from kTitleMaxWidth on.
    const int titleWidth =
        title_->isHidden() ? 0
                           : std::min(kTitleMaxWidth,
                                      title_->fontMetrics().horizontalAdvance(title_->text()) + 2) +
                                 m.left() + m.right();
    const int w =
        std::max({kMinWidth, titleWidth, bodyHost_->sizeHint().width() + m.left() + m.right(),
                  actions_->sizeHint().width() + m.left() + m.right()});
    return {w, heightForWidth(w)};
}

void ModalDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::cardBorder, 1));
    p.setBrush(theme::surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::dialogRadius,
                      theme::dialogRadius);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bodyHost_ && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QDialog::eventFilter(watched, event);
}

void ModalDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && (!isDismissible() || saving_)) {
        event->accept();
        return;
    }
    // A keyboard user on « Annuler » who presses Enter means to cancel, not to confirm.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (QPushButton* button : actionButtons_) {
            if (button->hasFocus()) {
                if (button->isEnabled()) button->click();
                event->accept();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

}  // namespace mivelo
