// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recurring/recurring_form.h"

#include "app/api/formatting.h"
#include "app/api/recurrence_rules.h"
#include "app/banks/banks_figures.h"

#include <QTime>

namespace mivelo {

namespace {
// Stands in for a category the list does not offer, on screen and, for some items, in
// submission().
const QString kShownWhenUnknown = QStringLiteral("Alimentation");
const QString kNewItemCategory = QStringLiteral("Abonnement");
}  // namespace

RecurringForm::RecurringForm(std::optional<RecurringTransaction> edited,
                             std::vector<BankAccount> banks, QStringList categories, QDateTime now)
    : edited_(std::move(edited)), banks_(std::move(banks)), now_(std::move(now)) {
    if (categories.isEmpty())
        for (QStringView name : builtInCategories) categories.append(name.toString());
    entries_ = std::move(categories);
    if (edited_) {
        title = edited_->title;
        amountText =
            formatMoney(edited_->amount).chopped(2);  // "12,50": the money text without " €"
        dayText = QString::number(edited_->dayOfMonth);
        nextRun = edited_->nextRun.date();
        isIncome = edited_->isIncome;
        isActive = edited_->isActive;
        category = edited_->category;
        frequency = edited_->frequency;
        if (edited_->endDate) endDate = edited_->endDate->date();
        bankAccountId = edited_->bankAccountId;
    } else {
        nextRun = now_.date().addDays(1);
        dayText = QString::number(nextRun.day());
        category = kNewItemCategory;
    }
}

QString RecurringForm::heading() const {
    return isEditing() ? QStringLiteral("Modifier le prélèvement")
                       : QStringLiteral("Nouveau prélèvement");
}

QString RecurringForm::saveLabel() const {
    return isEditing() ? QStringLiteral("Enregistrer les modifications")
                       : QStringLiteral("Créer le prélèvement");
}

QString RecurringForm::incomeSubtitle() const {
    return isIncome ? QStringLiteral("Ex. salaire ou rentrée d’argent")
                    : QStringLiteral("Ex. prélèvement, abonnement ou facture");
}

QStringList RecurringForm::bankEntries() const {
    QStringList list{QStringLiteral("Aucun compte")};
    for (const BankAccount& account : banks_) list.append(bankLabel(account));
    return list;
}

int RecurringForm::shownBankIndex() const {
    if (!bankAccountId) return 0;
    // Entry 0 is "Aucun compte", so account i sits at i + 1; chooseBank() takes the 1 off again.
    for (size_t i = 0; i < banks_.size(); ++i)
        if (banks_[i].id == bankAccountId) return static_cast<int>(i) + 1;
    return 0;
}

void RecurringForm::chooseBank(int index) {
    // An index past the end clears the account just as 0 does: with three accounts, 1 to 3 pick
    // one and 4 gives none.
    if (index <= 0 || index > static_cast<int>(banks_.size()))
        bankAccountId.reset();
    else
        bankAccountId = banks_[index - 1].id;
}

int RecurringForm::shownCategoryIndex() const {
    const int index = static_cast<int>(entries_.indexOf(category));
    // Gives -1 when the fallback is not in the list either; submission() covers that case with its
    // default value.
    return index >= 0 ? index : static_cast<int>(entries_.indexOf(kShownWhenUnknown));
}

void RecurringForm::chooseCategory(int index) {
    if (index < 0 || index >= entries_.size()) return;
    // Set only for a valid pick; from then on submission() stores the picked name as it is.
    categoryChosen_ = true;
    category = entries_.at(index);
}

QStringList RecurringForm::frequencyCodes() {
    return {QStringLiteral("monthly"), QStringLiteral("weekly"), QStringLiteral("yearly")};
}

QString RecurringForm::frequencyLabel(const QString& code) {
    if (code == u"weekly") return QStringLiteral("Toutes les semaines");
    if (code == u"yearly") return QStringLiteral("Tous les ans");
    return QStringLiteral("Tous les mois");
}

QDate RecurringForm::firstRunInitial() const {
    // A first run before now (today included: it has no time of day) opens the picker on today.
    return nextRun.startOfDay() < now_ ? now_.date() : nextRun;
}

void RecurringForm::setPickedFirstRun(QDate date) {
    if (!date.isValid()) return;
    nextRun = date;
    dayText = QString::number(date.day());
}

QDate RecurringForm::endInitial() const {
    // With no end date the picker opens 365 days on; an end date overtaken by a later first run is
    // raised to nextRun.
    const QDate initial = endDate ? *endDate : nextRun.addDays(365);
    return initial < nextRun ? nextRun : initial;
}

int RecurringForm::appliedDay() const {
    if (frequency != u"monthly") return nextRun.day();
    bool read = false;
    const int day = dayText.trimmed().toInt(&read);
    return read && day >= 1 && day <= 31 ? day : nextRun.day();
}

QString RecurringForm::installmentsText() const {
    if (!endDate) return {};
    // What the server will book of the item as it would be saved: from the next run it gets, on its
    // day, up to the end date.
    const int day = appliedDay();
    const int count = remainingInstallments(frequency, day,
                                            nextFromToday(frequency, nextRun, day, now_), *endDate);
    return QString::number(count) + (frequency == u"monthly"
                                         ? QStringLiteral(" mois à payer")
                                         : QStringLiteral(" échéances à payer"));
}

QString RecurringForm::endDateLine() const {
    return endDate ? formatDate(*endDate)
                   : QStringLiteral("Obligatoire pour définir la durée du prélèvement");
}

std::variant<RecurringTransaction, QString> RecurringForm::submission() const {
    const QString name = title.trimmed();
    const std::optional<Money> amount = parseAmount(amountText);
    // Less than half a cent rounds to zero, which is no amount either.
    if (name.isEmpty() || !amount || *amount <= Money())
        return QStringLiteral("Veuillez saisir un nom et un montant valide.");
    bool dayRead = false;
    const int day = dayText.trimmed().toInt(&dayRead);
    const bool monthly = frequency == u"monthly";
    if (monthly && (!dayRead || day < 1 || day > 31))
        return QStringLiteral("Le jour du mois doit être compris entre 1 et 31.");
    if (endDate && *endDate < nextRun)
        return QStringLiteral("La date de fin doit être après la première exécution.");

    const int applied = appliedDay();
    RecurringTransaction item;
    if (edited_) {
        item.id = edited_->id;
        item.userId = edited_->userId;
    }
    item.title = name;
    if (isIncome) {
        item.category = incomeCategory.toString();
    } else if (categoryChosen_ || entries_.contains(category)) {
        item.category = category;
    } else if (edited_ && !edited_->isIncome) {
        // A stored name the drop-down cannot offer (a category since removed) stays the item's own
        // until the person picks another one.
        item.category = category;
    } else {
        // An income turned into an expense leaves its income category: it takes what the
        // drop-down shows.
        item.category = entries_.value(shownCategoryIndex(), kShownWhenUnknown);
    }
    // An item kept in its category keeps the server's id of it: a name the server no longer knows
    // would otherwise go out as no category at all.
    if (edited_ && isIncome == edited_->isIncome && item.category == edited_->category)
        item.categoryId = edited_->categoryId;
    item.amount = *amount;
    item.isIncome = isIncome;
    item.frequency = frequency;
    item.dayOfMonth = applied;
    item.nextRun = QDateTime(nextFromToday(frequency, nextRun, applied, now_), QTime(0, 0));
    if (endDate) item.endDate = QDateTime(normalizedEndDate(*endDate, nextRun), QTime(0, 0));
    // An account the list does not hold (not loaded, or gone) stays the item's account until the
    // person picks an entry.
    item.bankAccountId = bankAccountId;
    item.isActive = isActive;
    return item;
}

}  // namespace mivelo
