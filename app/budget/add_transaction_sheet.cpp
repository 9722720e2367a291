// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/add_transaction_sheet.h"

#include "app/api/formatting.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/date_row.h"
#include "app/ui/icon_label.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mivelo {

namespace {

constexpr int kGroupGap = 12;
constexpr int kLabelGap = 6;
constexpr int kSaveHeight = 54;

QComboBox* comboBox(const char* name, QWidget* parent) {
    auto* combo = new DropDown(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    combo->setMaxVisibleItems(10);
    return combo;
}

}  // namespace

AddTransactionSheet::AddTransactionSheet(std::optional<Transaction> transaction,
                                         SaveOperation onSave, std::vector<BankAccount> banks,
                                         QStringList categories, QDate today, QWidget* parent)
    : QWidget(parent),
      form_(std::move(transaction), std::move(categories), today),
      onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("addTransactionSheet"));
    setAccessibleName(form_.heading());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGroupGap);

    auto* heading = new QLabel(form_.heading(), this);
    heading->setObjectName(QStringLiteral("sheetHeading"));
    theme::setTextRole(heading, theme::TextRole::Headline);
    layout->addWidget(heading);

    // Type: an expense goes up and out, an income comes down and in.
    type_ = new SegmentedButton(this);
    type_->setObjectName(QStringLiteral("typeButton"));
    type_->addSegment(QStringLiteral("Dépense"), QStringLiteral("arrow_upward"));
    type_->addSegment(QStringLiteral("Revenu"), QStringLiteral("arrow_downward"));
    type_->setCurrentIndex(form_.isIncome ? 1 : 0);
    auto* typeBox = new QWidget(this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(kLabelGap + 2);
    auto* typeLabel = new QLabel(QStringLiteral("Type"), typeBox);
    typeLabel->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(theme::onSurface.name()));
    type_->setAccessibleName(QStringLiteral("Type"));
    typeLayout->addWidget(typeLabel);
    typeLayout->addWidget(type_);
    layout->addWidget(typeBox);

    title_ = new QLineEdit(form_.title, this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Ex : Courses"));
    layout->addWidget(form::labelled(QStringLiteral("Nom"), title_, this));

    amount_ = makeAmountField(form_.amountText, this);
    layout->addWidget(form::labelled(QStringLiteral("Montant"), amount_, this));

    dateRow_ = new DateRow(
        QStringLiteral("Date de la transaction"), [this] { QCoro::Task<> choosing = chooseDate(); },
        this);
    layout->addWidget(dateRow_);

    bank_ = comboBox("bankCombo", this);
    bank_->setPlaceholderText(QStringLiteral("Aucun compte"));
    bank_->addItem(QStringLiteral("Aucun compte"));
    int bankIndex = form_.bankAccountId ? -1 : 0;
    for (const BankAccount& account : banks) {
        bank_->addItem(account.name, account.id ? QVariant(*account.id) : QVariant());
        if (form_.bankAccountId && account.id == form_.bankAccountId && bankIndex < 0)
            bankIndex = bank_->count() - 1;
    }
    // An account that is not in the list (not loaded, or gone) stays the line's account until the
    // person picks another one; the drop-down then shows its hint.
    bank_->setCurrentIndex(bankIndex);
    bankBox_ = form::labelled(QStringLiteral("Compte bancaire"), bank_, this);
    bankBox_->setVisible(!banks.empty());
    layout->addWidget(bankBox_);

    category_ = comboBox("categoryCombo", this);
    category_->addItems(form_.categoryEntries());
    category_->setPlaceholderText(form_.shownCategory());
    category_->setCurrentIndex(form_.shownCategoryIndex());
    categoryBox_ = form::labelled(QStringLiteral("Catégorie"), category_, this);
    categoryBox_->setVisible(!form_.isIncome);
    layout->addWidget(categoryBox_);

    layout->addSpacing(4);
    saveButton_ = new BusyButton(form_.saveLabel(), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setIcon(icons::icon(QStringLiteral("check"), theme::onPrimary));
    saveButton_->setIconSize(QSize(20, 20));
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height goes through the style sheet, which would otherwise overrule it (2 px ring each side).
    saveButton_->setStyleSheet(
        QStringLiteral("min-height: %1px; max-height: %1px; border-radius: %2px; font-size: 11pt;")
            .arg(kSaveHeight - 4)
            .arg(kSaveHeight / 2));
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setAutoDefault(true);  // Enter on the focused button saves too
    layout->addWidget(saveButton_);

    setTabOrder(type_, title_);
    setTabOrder(title_, amount_);
    setTabOrder(amount_, dateRow_);
    setTabOrder(dateRow_, bank_);
    setTabOrder(bank_, category_);
    setTabOrder(category_, saveButton_);

    showDate();

    connect(type_, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { setIncome(index == 1); });
    connect(title_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.title = text; });
    connect(amount_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.amountText = text; });
    // Enter in the name goes on to the amount; Enter in the amount, the last field, saves.
    connect(title_, &QLineEdit::returnPressed, amount_,
            [this] { amount_->setFocus(Qt::TabFocusReason); });
    connect(amount_, &QLineEdit::returnPressed, this, &AddTransactionSheet::startSave);
    connect(bank_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = bank_->itemData(index);
        form_.bankAccountId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    });
    connect(category_, &QComboBox::activated, this,
            [this](int index) { form_.category = category_->itemText(index); });
    connect(saveButton_, &QPushButton::clicked, this, &AddTransactionSheet::startSave);
}

void AddTransactionSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_) return;
    focused_ = true;
    // After the sheet's own opening has placed the focus: a person starts with the name.
    QTimer::singleShot(0, title_, [field = title_] {
        if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void AddTransactionSheet::setIncome(bool income) {
    form_.isIncome = income;
    categoryBox_->setVisible(!income);
}

void AddTransactionSheet::showDate() { dateRow_->setDateText(formatDate(form_.selectedDate)); }

void AddTransactionSheet::startSave() {
    QCoro::Task<> saving = save();  // runs on; it catches the failure of the save itself
}

QCoro::Task<> AddTransactionSheet::save() {
    if (form_.saving) co_return;
    // A sheet on its way out (dismissed, still sliding down) sends nothing.
    if (BottomSheet* sheet = BottomSheet::of(this); sheet && sheet->isClosed()) co_return;
    std::variant<Transaction, QString> submission = form_.submission();
    if (const QString* message = std::get_if<QString>(&submission)) {
        MessageBar::of(this)->replace(*message);
        co_return;
    }
    Transaction record = std::get<Transaction>(std::move(submission));

    QPointer<AddTransactionSheet> self(this);
    form_.saving = true;
    saveButton_->setBusy(true);
    QCoro::Task<bool> saving = saveAndClose(QPointer<QWidget>(this), onSave_, std::move(record));
    const bool saved = co_await saving;
    if (!self || saved) co_return;
    form_.saving = false;
    saveButton_->setBusy(false);
}

QCoro::Task<> AddTransactionSheet::chooseDate() {
    if (picking_) co_return;
    picking_ = true;
    QPointer<AddTransactionSheet> self(this);
    QCoro::Task<std::optional<QDate>> picking = pickDate(this, form_.selectedDate.date());
    const std::optional<QDate> date = co_await picking;
    if (!self) co_return;
    picking_ = false;
    if (!date) co_return;
    form_.setPickedDate(*date);
    showDate();
}

QCoro::Task<> showTransactionSheet(QWidget* over, std::optional<Transaction> transaction,
                                   std::function<QCoro::Task<>(Transaction)> onSave,
                                   std::vector<BankAccount> banks, QStringList categories,
                                   QDate today) {
    auto* sheet = new AddTransactionSheet(std::move(transaction), std::move(onSave),
                                          std::move(banks), std::move(categories), today);
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo
