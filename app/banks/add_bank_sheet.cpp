// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/add_bank_sheet.h"

#include "app/banks/banks_figures.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/form_layout.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace mivelo {

namespace {
constexpr int kSaveHeight = 54;

QLineEdit* field(const QString& text, const QString& hint, const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(hint);
    return edit;
}
}  // namespace

AddBankSheet::AddBankSheet(std::optional<BankAccount> bank, SaveOperation onSave, QWidget* parent)
    : QWidget(parent), bank_(std::move(bank)), onSave_(std::move(onSave)) {
    setObjectName(QStringLiteral("addBankSheet"));
    const bool editing = bank_.has_value();
    const QString title = editing ? QStringLiteral("Modifier le compte bancaire")
                                  : QStringLiteral("Nouveau compte bancaire");
    setAccessibleName(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sheetHeading"));
    theme::setTextRole(heading, theme::TextRole::Headline);
    layout->addWidget(heading);

    name_ = field(editing ? bank_->name : QString(), QStringLiteral("Compte courant"), "nameField",
                  this);
    bankName_ = field(editing ? bank_->bankName : QString(), QStringLiteral("Ex : Crédit Agricole"),
                      "bankField", this);
    iban_ =
        field(editing ? bank_->iban.value_or(QString()) : QString(), QString(), "ibanField", this);
    layout->addWidget(form::labelled(QStringLiteral("Nom du compte"), name_, this));
    layout->addWidget(form::labelled(QStringLiteral("Banque"), bankName_, this));
    layout->addWidget(form::labelled(QStringLiteral("IBAN (facultatif)"), iban_, this));

    layout->addSpacing(4);
    saveButton_ = new BusyButton(
        editing ? QStringLiteral("Enregistrer") : QStringLiteral("Ajouter le compte"), this);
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
    saveButton_->setAutoDefault(true);
    layout->addWidget(saveButton_);

    setTabOrder(name_, bankName_);
    setTabOrder(bankName_, iban_);
    setTabOrder(iban_, saveButton_);

    // Enter goes from field to field; Enter in the IBAN, the last one, saves.
    connect(name_, &QLineEdit::returnPressed, bankName_,
            [this] { bankName_->setFocus(Qt::TabFocusReason); });
    connect(bankName_, &QLineEdit::returnPressed, iban_,
            [this] { iban_->setFocus(Qt::TabFocusReason); });
    connect(iban_, &QLineEdit::returnPressed, this, &AddBankSheet::startSave);
    connect(saveButton_, &QPushButton::clicked, this, &AddBankSheet::startSave);
}

void AddBankSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focused_) return;
    focused_ = true;
    QTimer::singleShot(0, name_, [field = name_] {
        if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void AddBankSheet::startSave() {
    QCoro::Task<> saving = save();  // runs on; it catches the failure of the save itself
}

QCoro::Task<> AddBankSheet::save() {
    if (saving_) co_return;
    if (BottomSheet* sheet = BottomSheet::of(this); sheet && sheet->isClosed()) co_return;
    std::variant<BankAccount, QString> edited =
        editedBankAccount(bank_, name_->text(), bankName_->text(), iban_->text());
    if (const QString* message = std::get_if<QString>(&edited)) {
        MessageBar::of(this)->replace(*message);
        co_return;
    }
    QPointer<AddBankSheet> self(this);
    saving_ = true;
    saveButton_->setBusy(true);
    QCoro::Task<bool> saving =
        saveAndClose(QPointer<QWidget>(this), onSave_, std::get<BankAccount>(std::move(edited)));
    const bool saved = co_await saving;
    if (!self || saved) co_return;
    saving_ = false;
    saveButton_->setBusy(false);
}

QCoro::Task<> showBankSheet(QWidget* over, std::optional<BankAccount> bank,
                            AddBankSheet::SaveOperation onSave) {
    auto* sheet = new AddBankSheet(std::move(bank), std::move(onSave));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo
