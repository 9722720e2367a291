// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/sheet_form.h"

#include "app/ui/drop_down.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace mivelo {

namespace {
constexpr int kGroupGap = 12;
constexpr int kSaveHeight = 54;
}  // namespace

SheetForm::SheetForm(const QString& objectName, QWidget* parent)
    : QWidget(parent), body_(new QVBoxLayout(this)) {
    setObjectName(objectName);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(kGroupGap);
}

void SheetForm::addHeading(const QString& text) {
    setAccessibleName(text);
    auto* heading = new QLabel(text, this);
    heading->setObjectName(QStringLiteral("sheetHeading"));
    // It may carry a name the person typed: never markup, and wrapped (a word too long for a line
    // cut) rather than widening the sheet past its window.
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    theme::setTextRole(heading, theme::TextRole::Headline);
    body_->addWidget(heading);
}

DropDown* SheetForm::makeDropDown(const char* objectName) {
    auto* combo = new DropDown(this);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    combo->setMaxVisibleItems(10);
    return combo;
}

BusyButton* SheetForm::addSaveButton(const QString& label, const QString& iconName) {
    body_->addSpacing(4);
    saveButton_ = new BusyButton(label, this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setIcon(icons::icon(iconName, theme::onPrimary));
    saveButton_->setIconSize(QSize(20, 20));
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height goes through the style sheet, which would otherwise overrule it (2 px ring each side).
    saveButton_->setStyleSheet(
        QStringLiteral("min-height: %1px; max-height: %1px; border-radius: %2px; font-size: 11pt;")
            .arg(kSaveHeight - 4)
            .arg(kSaveHeight / 2));
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setAutoDefault(true);  // Enter on the focused button saves too
    body_->addWidget(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, &SheetForm::startSave);
    return saveButton_;
}

void SheetForm::startSave() {
    QCoro::Task<> saving = save();  // runs on; it catches the failure of the save itself
}

void SheetForm::refuse(const QString& problem) { MessageBar::of(this)->replace(problem); }

bool SheetForm::isLeaving() {
    BottomSheet* sheet = BottomSheet::of(this);
    return sheet && sheet->isClosed();
}

void SheetForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_ || !firstFocus_) return;
    focused_ = true;
    // After the sheet's own opening has placed the focus.
    QTimer::singleShot(0, firstFocus_, [field = firstFocus_] {
        if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace mivelo
