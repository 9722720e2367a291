// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/add_bank_sheet.h"

#include "app/banks/banks_figures.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/form_layout.h"

#include <QLineEdit>

namespace mivelo {

namespace {
// Lays out a form of three text fields for an account and turns what was typed into a save.
// Whether an account was given at construction decides the wording and the first contents of the
// fields. On saving, editedBankAccount makes an account or a message out of the current texts, and
// submit receives that step together with the caller's operation. showBankSheet wraps one showing
// of the form and finishes with it.
QLineEdit* field(const QString& text, const QString& hint, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    return edit;
}
}  // namespace

AddBankSheet::AddBankSheet(std::optional<BankAccount> bank, SaveOperation onSave, QWidget* parent)
    : SheetForm(QStringLiteral("addBankSheet"), parent),
      bank_(std::move(bank)),
      onSave_(std::move(onSave)) {
    const bool editing = bank_.has_value();
    addHeading(editing ? QStringLiteral("Modifier le compte bancaire")
                       : QStringLiteral("Nouveau compte bancaire"));
    // Creates the three fields. It has to run before the focus, tab order and connections below,
    // which use pointers that are not set until then.
    buildFields();
    addSaveButton(editing ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter le compte"),
                  QStringLiteral("check"));
    setFirstFocus(name_);

    setTabOrder(name_, bankName_);
    setTabOrder(bankName_, iban_);
    // Needs the button that addSaveButton made above.
    setTabOrder(iban_, saveButton());

    // Enter goes from field to field; Enter in the IBAN, the last one, saves.
    connect(name_, &QLineEdit::returnPressed, bankName_,
            [this] { bankName_->setFocus(Qt::TabFocusReason); });
    connect(bankName_, &QLineEdit::returnPressed, iban_,
            [this] { iban_->setFocus(Qt::TabFocusReason); });
    connect(iban_, &QLineEdit::returnPressed, this, &AddBankSheet::startSave);
}

// The account's name, its bank and its IBAN, as they are when it is changed.
void AddBankSheet::buildFields() {
    const bool editing = bank_.has_value();
    name_ = field(editing ? bank_->name : QString(), QStringLiteral("Compte courant"), "nameField",
                  this);
    bankName_ = field(editing ? bank_->bankName : QString(), QStringLiteral("Ex : Crédit Agricole"),
                      "bankField", this);
    // An account without an IBAN shows an empty field, and a blank field is saved as no IBAN, so
    // saving without typing keeps it absent.
    iban_ =
        field(editing ? bank_->iban.value_or(QString()) : QString(), QString(), "ibanField", this);
    body()->addWidget(form::labelled(QStringLiteral("Nom du compte"), name_, this));
    body()->addWidget(form::labelled(QStringLiteral("Banque"), bankName_, this));
    body()->addWidget(form::labelled(QStringLiteral("IBAN (facultatif)"), iban_, this));
}

QCoro::Task<> AddBankSheet::save() {
    return submit(
        saving_,
        [this] {
            // The texts are read when this step runs, not when the sheet opens. The original
            // account goes with them so that its id and balances, which the form does not show,
            // carry over.
            return editedBankAccount(bank_, name_->text(), bankName_->text(), iban_->text());
        },
        onSave_);
}

QCoro::Task<> showBankSheet(QWidget* over, std::optional<BankAccount> bank,
                            AddBankSheet::SaveOperation onSave) {
    auto* sheet = new AddBankSheet(std::move(bank), std::move(onSave));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo
