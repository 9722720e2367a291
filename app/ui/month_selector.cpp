// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/month_selector.h"

#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {
// Builds a bar with two arrow buttons around a month label and a button that leads back to the
// current month. It keeps no date: a click runs one of the three callbacks given to the
// constructor, and the label changes only through showMonth(). Both arrows come from chevron(),
// which uses the tooltip as the accessible name too, because the buttons show just an icon.
QToolButton* chevron(const QString& icon, const QString& tip, QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(icon, theme::onSurface));
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}
}  // namespace

MonthSelector::MonthSelector(std::function<void()> previous, std::function<void()> next,
                             std::function<void()> current, QWidget* parent)
    : Card(parent) {
    setObjectName(QStringLiteral("monthSelector"));
    setRadius(16);
    setContentsMargins(0, 0, 0, 0);
    setMinimumHeight(68);  // room for the return button, so the page does not jump when it appears
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto* back = chevron(QStringLiteral("chevron_left"), QStringLiteral("Mois précédent"), this,
                         "previousMonthButton");
    auto* middle = new QVBoxLayout;
    middle->setSpacing(0);
    middle->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    // The label is shown literally; without this, QLabel would guess whether the text is markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setObjectName(QStringLiteral("monthLabel"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;")
                              .arg(theme::onSurface.name()));
    current_ = new QPushButton(QStringLiteral("Revenir à ce mois"), this);
    current_->setObjectName(QStringLiteral("currentMonthButton"));
    theme::setButtonVariant(current_, theme::ButtonVariant::Text);
    current_->setCursor(Qt::PointingHandCursor);
    current_->setStyleSheet(
        QStringLiteral("QPushButton { min-height: 24px; padding: 0px 12px; border-radius: 14px; "
                       "font-size: 12px; }"));
    // Made after the return button, which shows between the arrows: Tab walks them in that order.
    auto* forward = chevron(QStringLiteral("chevron_right"), QStringLiteral("Mois suivant"), this,
                            "nextMonthButton");
    // The equal stretches above and below keep the label centred when the return button is hidden,
    // and centre the pair when it is shown.
    middle->addStretch(1);
    middle->addWidget(label_);
    middle->addWidget(current_, 0, Qt::AlignHCenter);
    middle->addStretch(1);
    row->addWidget(back, 0, Qt::AlignVCenter);
    // The middle column takes the spare width, which holds the arrows at the two ends whatever the
    // length of the label.
    row->addLayout(middle, 1);
    row->addWidget(forward, 0, Qt::AlignVCenter);
    // The callbacks move into the lambdas and live as long as the connections. They are called
    // without a check, so each must hold a callable: an empty std::function throws when invoked.
    connect(back, &QToolButton::clicked, this, [previous = std::move(previous)] { previous(); });
    connect(forward, &QToolButton::clicked, this, [next = std::move(next)] { next(); });
    connect(current_, &QPushButton::clicked, this, [current = std::move(current)] { current(); });
}

// Call this before the bar is first shown: until then the label is empty and nothing has hidden
// the return button.
void MonthSelector::showMonth(const QString& label, bool isCurrentMonth) {
    if (label_->text() != label) label_->setText(label);
    current_->setVisible(!isCurrentMonth);
}

}  // namespace mivelo
