// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/transfer_sheet.h"

#include "app/api/formatting.h"
#include "app/banks/banks_figures.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/date_row.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/segmented_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace mivelo {

namespace {
// Edits one transfer through a form object: the constructor loads `form_`, builds the widgets from
// it and connects them last, after which a person's changes are written straight back to it. One
// index stands for the kind in the segments, in `kKinds` and in setKind(), so the segments must be
// added in the order of this array. Saving reads no widget: submit() receives a function that asks
// the form for its submission, along with `onSave_`. The date takes its own path, through a dialog
// awaited in a coroutine that can outlive the sheet.
const QString kKinds[] = {transferKind::bank, transferKind::personOut, transferKind::personIn};

// A kind that is not in `kKinds` gives 0. The constructor passes that index on to setKind(), which
// writes `kKinds[0]` into the form, so the form and the segment shown agree even then.
int indexOfKind(const QString& kind) {
    for (int i = 0; i < 3; ++i)
        if (kKinds[i] == kind) return i;
    return 0;
}

// An account without an id gets an invalid QVariant as its data, which idAt() later reads back as
// no id.
QComboBox* accountChoice(DropDown* combo, const std::vector<BankAccount>& banks,
                         const std::optional<QString>& value) {
    for (const BankAccount& account : banks)
        combo->addItem(bankLabel(account), account.id ? QVariant(*account.id) : QVariant());
    // -1 leaves nothing selected: either no id was given, or findData() found no account with it.
    // The form's own value is not changed here.
    combo->setCurrentIndex(value ? combo->findData(*value) : -1);
    return combo;
}

std::optional<QString> idAt(const QComboBox* combo, int index) {
    const QVariant id = combo->itemData(index);
    return id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
}
}  // namespace

// `banks` is read again by buildAccounts() once `form_` has been built from it, so it is not
// moved, unlike `onSave`.
TransferSheet::TransferSheet(std::vector<BankAccount> banks, SaveOperation onSave, QDate today,
                             std::optional<TransferDraft> filled, QWidget* parent)
    : SheetForm(QStringLiteral("transferSheet"), parent),
      form_(banks, today),
      onSave_(std::move(onSave)) {
    // The draft has to be in the form before the build steps, which take their first kind,
    // accounts, texts and date from it.
    if (filled) form_.fill(*filled);
    const int kindIndex = indexOfKind(form_.kind);
    addHeading(QStringLiteral("Nouveau virement"));
    buildKind(kindIndex);
    buildAccounts(banks);
    buildFields();
    addSaveButton(QStringLiteral("Enregistrer le virement"), QStringLiteral("swap_horiz"));
    setFirstFocus(amount_);  // a person starts with the amount

    // Tab follows the layout; hidden widgets are skipped.
    setTabOrder(kind_, source_);
    // Each pair starts with the widget that ended the one before, because setTabOrder() places its
    // second widget right after its first. A new field has to be linked in at its place in this
    // chain.
    setTabOrder(source_, destination_);
    setTabOrder(destination_, person_);
    setTabOrder(person_, amount_);
    setTabOrder(amount_, dateRow_);
    setTabOrder(dateRow_, note_);
    setTabOrder(note_, saveButton());

    // Needs the boxes and captions made by the build steps. The segment chosen in buildKind() was
    // set before anything was connected, so this call is what applies the first kind.
    setKind(kindIndex);
    connectFields();
}

void TransferSheet::buildKind(int kindIndex) {
    kind_ = new SegmentedButton(this);
    kind_->setObjectName(QStringLiteral("kindButton"));
    kind_->setAccessibleName(QStringLiteral("Type de virement"));
    kind_->addSegment(QStringLiteral("Entre mes banques"), QStringLiteral("account_balance"));
    kind_->addSegment(QStringLiteral("Vers une personne"), QStringLiteral("person_remove"));
    kind_->addSegment(QStringLiteral("Reçu d’une personne"), QStringLiteral("person_add"));
    kind_->setCurrentIndex(kindIndex);
    body()->addWidget(kind_);
}

// The source and the destination; setKind() shows those the kind needs and names them.
void TransferSheet::buildAccounts(const std::vector<BankAccount>& banks) {
    source_ = accountChoice(makeDropDown("sourceCombo"), banks, form_.sourceBankAccountId);
    // The caption label is handed out through the last argument because setKind() rewords it for
    // each kind.
    sourceBox_ = form::labelled(QStringLiteral("Compte source"), source_, this, &sourceCaption_);
    body()->addWidget(sourceBox_);
    destination_ =
        accountChoice(makeDropDown("destinationCombo"), banks, form_.destinationBankAccountId);
    destinationBox_ = form::labelled(QStringLiteral("Compte destination"), destination_, this,
                                     &destinationCaption_);
    body()->addWidget(destinationBox_);
}

// The person, the amount, the date and the note.
void TransferSheet::buildFields() {
    person_ = new QLineEdit(this);
    person_->setObjectName(QStringLiteral("personField"));
    person_->setPlaceholderText(QStringLiteral("Ex : Jean"));
    person_->setText(form_.personText);
    personBox_ = form::labelled(QStringLiteral("Personne"), person_, this);
    body()->addWidget(personBox_);

    amount_ = makeAmountField(form_.amountText, this);
    body()->addWidget(form::labelled(QStringLiteral("Montant"), amount_, this));

    // The task is dropped at once, but chooseDate() goes on: a QCoro coroutine starts when called
    // and does not end with its task object.
    dateRow_ = new DateRow(
        QStringLiteral("Date du virement"), [this] { QCoro::Task<> choosing = chooseDate(); },
        this);
    dateRow_->setDateText(formatDate(form_.selectedDate));
    body()->addWidget(dateRow_);

    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("noteField"));
    note_->setText(form_.description);
    body()->addWidget(form::labelled(QStringLiteral("Note (facultatif)"), note_, this));
}

// Every change goes to the form at once.
void TransferSheet::connectFields() {
    connect(kind_, &SegmentedButton::currentIndexChanged, this, &TransferSheet::setKind);
    // `activated` is emitted for a person's choice only, not for an index set from code, so the
    // form changes only when someone picks an account.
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
}

// Between banks, both accounts show and the person is hidden. For personOut, `out` is true, so the
// source and the person show; for personIn, both flags are false, so the destination and the
// person show.
void TransferSheet::setKind(int index) {
    // The clamp keeps the index inside the three kinds: -1 becomes 0 and 3 becomes 2.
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

QCoro::Task<> TransferSheet::save() {
    return submit(
        form_.saving, [this] { return form_.submission(); }, onSave_);
}

// `picking_` lets one picker open at a time: a second press during the wait returns at once.
QCoro::Task<> TransferSheet::chooseDate() {
    if (picking_) co_return;
    picking_ = true;
    QPointer<TransferSheet> self(this);
    // The sheet is the picker's parent, so the picker is destroyed with it. Both are held in
    // QPointers, which turn null if that happens during the wait.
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
    // Cleared before the date is looked at, so that a cancelled dialog can be opened again.
    picking_ = false;
    if (!date) co_return;
    form_.selectedDate = *date;
    dateRow_->setDateText(formatDate(*date));
}

// The arguments are taken by value and moved into the sheet before the wait, so the caller's own
// objects need not last until it closes.
QCoro::Task<> showTransferSheet(QWidget* over, std::vector<BankAccount> banks,
                                TransferSheet::SaveOperation onSave, QDate today,
                                std::optional<TransferDraft> filled) {
    auto* sheet = new TransferSheet(std::move(banks), std::move(onSave), today, std::move(filled));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo
