// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/transfer_sheet.h"

#include "app/api/formatting.h"
#include "app/banks/banks_figures.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/date_row.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/drop_down.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mivelo {

namespace {
constexpr int kSaveHeight = 54;
const QString kKinds[] = {transferKind::bank, transferKind::personOut, transferKind::personIn};

int indexOfKind(const QString& kind) {
    for (int i = 0; i < 3; ++i)
        if (kKinds[i] == kind) return i;
    return 0;
}

// A field under its caption; the caption can be renamed later (the account drop-down of a person
// transfer is "Compte à débiter" or "Compte à créditer").
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent,
                   QLabel** captionOut = nullptr) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(caption, box);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(theme::onSurfaceVariant.name()));
    label->setBuddy(field);
    field->setAccessibleName(caption);
    layout->addWidget(label);
    layout->addWidget(field);
    if (captionOut) *captionOut = label;
    return box;
}

QComboBox* accountChoice(const std::vector<BankAccount>& banks, const std::optional<QString>& value,
                         const char* name, QWidget* parent) {
    auto* combo = new DropDown(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    combo->setMaxVisibleItems(10);
    for (const BankAccount& account : banks)
        combo->addItem(bankLabel(account), account.id ? QVariant(*account.id) : QVariant());
    combo->setCurrentIndex(value ? combo->findData(*value) : -1);
    return combo;
}

std::optional<QString> idAt(const QComboBox* combo, int index) {
    const QVariant id = combo->itemData(index);
    return id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
}
}  // namespace

TransferSheet::TransferSheet(std::vector<BankAccount> banks, SaveOperation onSave, QDate today,
                             std::optional<TransferDraft> filled, QWidget* parent)
    : QWidget(parent), form_(banks, today), onSave_(std::move(onSave)) {
    if (filled) form_.fill(*filled);
    const int kindIndex = indexOfKind(form_.kind);
    setObjectName(QStringLiteral("transferSheet"));
    setAccessibleName(QStringLiteral("Nouveau virement"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Nouveau virement"), this);
    heading->setObjectName(QStringLiteral("sheetHeading"));
    theme::setTextRole(heading, theme::TextRole::Headline);
    layout->addWidget(heading);

    kind_ = new SegmentedButton(this);
    kind_->setObjectName(QStringLiteral("kindButton"));
    kind_->setAccessibleName(QStringLiteral("Type de virement"));
    kind_->addSegment(QStringLiteral("Entre mes banques"), QStringLiteral("account_balance"));
    kind_->addSegment(QStringLiteral("Vers une personne"), QStringLiteral("person_remove"));
    kind_->addSegment(QStringLiteral("Reçu d’une personne"), QStringLiteral("person_add"));
    kind_->setCurrentIndex(kindIndex);
    layout->addWidget(kind_);

    source_ = accountChoice(banks, form_.sourceBankAccountId, "sourceCombo", this);
    sourceBox_ = captioned(QStringLiteral("Compte source"), source_, this, &sourceCaption_);
    layout->addWidget(sourceBox_);
    destination_ = accountChoice(banks, form_.destinationBankAccountId, "destinationCombo", this);
    destinationBox_ =
        captioned(QStringLiteral("Compte destination"), destination_, this, &destinationCaption_);
    layout->addWidget(destinationBox_);

    person_ = new QLineEdit(this);
    person_->setObjectName(QStringLiteral("personField"));
    person_->setPlaceholderText(QStringLiteral("Ex : Jean"));
    person_->setText(form_.personText);
    personBox_ = captioned(QStringLiteral("Personne"), person_, this);
    layout->addWidget(personBox_);

    amount_ = makeAmountField(form_.amountText, this);
    layout->addWidget(captioned(QStringLiteral("Montant"), amount_, this));

    dateRow_ = new DateRow(
        QStringLiteral("Date du virement"), [this] { QCoro::Task<> choosing = chooseDate(); },
        this);
    dateRow_->setDateText(formatDate(form_.selectedDate));
    layout->addWidget(dateRow_);

    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("noteField"));
    note_->setText(form_.description);
    layout->addWidget(captioned(QStringLiteral("Note (facultatif)"), note_, this));

    layout->addSpacing(4);
    saveButton_ = new BusyButton(QStringLiteral("Enregistrer le virement"), this);
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setIcon(icons::icon(QStringLiteral("swap_horiz"), theme::onPrimary));
    saveButton_->setIconSize(QSize(20, 20));
    saveButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    saveButton_->setStyleSheet(
        QStringLiteral("min-height: %1px; max-height: %1px; border-radius: %2px; font-size: 11pt;")
            .arg(kSaveHeight - 4)
            .arg(kSaveHeight / 2));
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setAutoDefault(true);
    layout->addWidget(saveButton_);

    // Tab follows the layout; hidden widgets are skipped.
    setTabOrder(kind_, source_);
    setTabOrder(source_, destination_);
    setTabOrder(destination_, person_);
    setTabOrder(person_, amount_);
    setTabOrder(amount_, dateRow_);
    setTabOrder(dateRow_, note_);
    setTabOrder(note_, saveButton_);

    setKind(kindIndex);

    connect(kind_, &SegmentedButton::currentIndexChanged, this, &TransferSheet::setKind);
    connect(source_, &QComboBox::activated, this,
            [this](int index) { form_.sourceBankAccountId = idAt(source_, index); });
    connect(destination_, &QComboBox::activated, this,
            [this](int index) { form_.destinationBankAccountId = idAt(destination_, index); });
    connect(person_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.personText = text; });
    connect(amount_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.amountText = text; });
    connect(note_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.description = text; });
    // Enter moves on to the next field; Enter in the note, the last one, saves.
    connect(person_, &QLineEdit::returnPressed, amount_,
            [this] { amount_->setFocus(Qt::TabFocusReason); });
    connect(amount_, &QLineEdit::returnPressed, note_,
            [this] { note_->setFocus(Qt::TabFocusReason); });
    connect(note_, &QLineEdit::returnPressed, this, &TransferSheet::startSave);
    connect(saveButton_, &QPushButton::clicked, this, &TransferSheet::startSave);
}

void TransferSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_) return;
    focused_ = true;
    // After the sheet's own opening has placed the focus: a person starts with the amount.
    QTimer::singleShot(0, amount_, [field = amount_] {
        if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void TransferSheet::setKind(int index) {
    form_.kind = kKinds[qBound(0, index, 2)];
    // One account for a person transfer: the debited one out, the credited one in. The choices and
    // the name stay as they were across changes of kind.
    const bool bank = form_.kind == transferKind::bank;
    const bool out = form_.kind == transferKind::personOut;
    sourceBox_->setVisible(bank || out);
    destinationBox_->setVisible(bank || !out);
    personBox_->setVisible(!bank);
    const QString sourceCaption =
        bank ? QStringLiteral("Compte source") : QStringLiteral("Compte à débiter");
    const QString destinationCaption =
        bank ? QStringLiteral("Compte destination") : QStringLiteral("Compte à créditer");
    sourceCaption_->setText(sourceCaption);
    source_->setAccessibleName(sourceCaption);
    destinationCaption_->setText(destinationCaption);
    destination_->setAccessibleName(destinationCaption);
}

void TransferSheet::startSave() {
    QCoro::Task<> saving = save();  // runs on; it catches the failure of the save itself
}

QCoro::Task<> TransferSheet::save() {
    if (form_.saving) co_return;
    if (BottomSheet* sheet = BottomSheet::of(this); sheet && sheet->isClosed()) co_return;
    std::variant<TransferDraft, QString> submission = form_.submission();
    if (const QString* message = std::get_if<QString>(&submission)) {
        MessageBar::of(this)->replace(*message);
        co_return;
    }
    QPointer<TransferSheet> self(this);
    form_.saving = true;
    saveButton_->setBusy(true);
    QCoro::Task<bool> saving = saveAndClose(QPointer<QWidget>(this), onSave_,
                                            std::get<TransferDraft>(std::move(submission)));
    const bool saved = co_await saving;
    if (!self || saved) co_return;
    form_.saving = false;
    saveButton_->setBusy(false);
}

QCoro::Task<> TransferSheet::chooseDate() {
    if (picking_) co_return;
    picking_ = true;
    QPointer<TransferSheet> self(this);
    QPointer<DatePickerDialog> picker = new DatePickerDialog(form_.selectedDate, this);
    picker->setObjectName(QStringLiteral("transferDatePicker"));
    picker->setTitle(QStringLiteral("Date du virement"));
    QCoro::Task<int> opening = openDialog(picker);
    const int result = co_await opening;
    std::optional<QDate> date;
    if (picker) {
        if (result == QDialog::Accepted) date = picker->chosenDate();
        picker->deleteLater();
    }
    if (!self) co_return;
    picking_ = false;
    if (!date) co_return;
    form_.selectedDate = *date;
    dateRow_->setDateText(formatDate(*date));
}

QCoro::Task<> showTransferSheet(QWidget* over, std::vector<BankAccount> banks,
                                TransferSheet::SaveOperation onSave, QDate today,
                                std::optional<TransferDraft> filled) {
    auto* sheet = new TransferSheet(std::move(banks), std::move(onSave), today, std::move(filled));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo
