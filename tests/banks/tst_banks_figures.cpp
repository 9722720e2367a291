// SPDX-License-Identifier: GPL-3.0-or-later
// The banks page's figures over a small fixture (which lines are carried out, the chosen account,
// balances, headings), the accounts' labels, the rules of the account and transfer forms, and the
// transfer sheet filled in again from the lines of a transfer between own accounts.
#include "app/api/formatting.h"
#include "app/api/request_bodies.h"
#include "app/banks/banks_figures.h"
#include "app/banks/transfer_form.h"
#include "app/budget/month_figures.h"
#include "tests/support/money_text.h"

#include <QTest>

// Checks the figures, labels and form rules of the banks page as plain functions, with no window
// and no server. The helpers in the unnamed namespace build one small set of accounts and lines,
// and kToday stands in for the clock, so the expected sums can be worked out by hand. Qt Test runs
// a function whose name ends in _data first, then calls its partner once per row, which fetches
// the columns by name. The declaration here lets BankAccount travel in such a column. The transfer
// checks follow a draft from two stored titles into the form and back out.
Q_DECLARE_METATYPE(mivelo::BankAccount)

using namespace mivelo;

namespace {

// The fixture is laid out around this day: lines sit on it, one day after it, and in the months
// before and after. Moving it changes which lines count as carried out, and the literal 2026 and 3
// in view() would have to move with it.
const QDate kToday(2026, 3, 15);

BankAccount account(const char* id, const char* name, const char* bank, Money balance) {
    return BankAccount(QString::fromUtf8(id), std::nullopt, QString::fromUtf8(name),
                       QString::fromUtf8(bank), std::nullopt, balance);
}

// The title doubles as the id, so two lines with the same title would share an id. The checks
// compare titles, which makes a failure readable. A null bank leaves the line without an account,
// while an unknown id such as "gone" gives a line whose account is not in the list.
Transaction line(const char* title, QDate day, Money amount, bool income, const char* bank,
                 const char* category = "Alimentation") {
    Transaction t;
    t.id = QString::fromUtf8(title);
    t.title = QString::fromUtf8(title);
    t.category = QString::fromUtf8(category);
    t.amount = amount;
    t.isIncome = income;
    t.transactionDate = QDateTime(day, QTime(0, 0));
    if (bank) t.bankAccountId = QString::fromUtf8(bank);
    return t;
}

std::vector<BankAccount> banks() {
    // The three balances add up to 1200.50 - 50 + 3000 = 4150.50, the total checked in view().
    // Account "b" has a name of two spaces and a negative balance on purpose, and "c" has the same
    // text as name and bank.
    return {account("a", "Courant", "Banque Verte", 1200.5_eur),
            account("b", "  ", "Caisse du Port", -50_eur),
            account("c", "Livret", "Livret", 3000_eur)};
}

std::vector<Transaction> transactions() {
    // The list is deliberately not in date order, so the expected order has to come from the code
    // under test. The two "Transfert bancaire" lines are a move from "a" to "c", while "Virement
    // vers Jean" has the category "Virement" and counts as an ordinary expense.
    return {line("Courses", QDate(2026, 3, 2), 25.5_eur, false, "b"),
            line("Salaire", kToday, 100_eur, true, "a", "Revenus"),
            line("Cinéma", kToday.addDays(1), 40_eur, false, "a"),  // tomorrow: still to come
            line("Pharmacie", QDate(2026, 3, 10), 12_eur, false, "gone"),
            line("Virement vers Jean", QDate(2026, 3, 5), 30_eur, false, "a", "Virement"),
            line("Épargne", QDate(2026, 3, 6), 200_eur, false, "a", "Transfert bancaire"),
            line("Épargne reçue", QDate(2026, 3, 6), 200_eur, true, "c", "Transfert bancaire"),
            line("Loyer d’avril", QDate(2026, 4, 1), 820_eur, false, "a"),
            line("Remboursement", QDate(2026, 2, 28), 7_eur, true, "a", "Revenus"),
            line("Réveillon", QDate(2025, 12, 31), 9_eur, false, "a")};
}

}  // namespace

class TestBanksFigures : public QObject {
    Q_OBJECT

private slots:
    void view_data() {
        // The values streamed into a row below must follow the order and the types of these
        // columns. A string literal is taken as a QString, so it fits the QString columns.
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QString>("selected");    // empty: all accounts
        QTest::addColumn<QStringList>("titles");  // completed lines, newest first
        QTest::addColumn<Money>("incomes");
        QTest::addColumn<Money>("expenses");
        QTest::addColumn<Money>("ownIn");   // moves between own accounts, into the chosen one
        QTest::addColumn<Money>("ownOut");  // and out of it
        QTest::addColumn<Money>("balance");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("lost");

        const QDate march(2026, 3, 1);
        const Money all = 1200.5_eur - 50_eur + 3000_eur;
        const Money none;
        // Today counts, tomorrow does not. A move between own accounts is listed but is neither an
        // income nor an expense: over all accounts it is left out, on one account it is shown apart.
        QTest::newRow("current month, all accounts")
            << march << "" << QStringList{"Salaire",       "Pharmacie",          "Épargne",
                                          "Épargne reçue", "Virement vers Jean", "Courses"}
            << 100_eur << 67.5_eur << none << none << all << "Transactions effectuées en Mars 2026"
            << false;
        // On "a" the movement comes to 100 - 30 + 0 - 200 = -130. The 200 sent to "c" weighs on
        // the movement without being part of the 30 of expenses.
        QTest::newRow("one account filters the list and the figures")
            << march << "a" << QStringList{"Salaire", "Épargne", "Virement vers Jean"} << 100_eur
            << 30_eur << none << 200_eur << 1200.5_eur << "Transactions effectuées sur Courant"
            << false;
        QTest::newRow("the account the move went to")
            << march << "c" << QStringList{"Épargne reçue"} << none << none << 200_eur << none
            << 3000_eur << "Transactions effectuées sur Livret" << false;
        // The heading ends in the stored name as it is, two spaces after the usual one. The cards
        // fall back on the bank for a blank name, the heading does not.
        QTest::newRow("an overdrawn account")
            << march << "b" << QStringList{"Courses"} << none << 25.5_eur << none << none << -50_eur
            << "Transactions effectuées sur   " << false;
        QTest::newRow("an account gone: all accounts again")
            << march << "gone" << QStringList{"Salaire",       "Pharmacie",          "Épargne",
                                              "Épargne reçue", "Virement vers Jean", "Courses"}
            << 100_eur << 67.5_eur << none << none << all << "Transactions effectuées en Mars 2026"
            << true;
        // Nothing of a future month is carried out; the balances stay the server's.
        QTest::newRow("next month")
            << QDate(2026, 4, 20) << "" << QStringList{} << none << none << none << none << all
            << "Transactions effectuées en Avril 2026" << false;
        // The refund of 28 February is before kToday, so the last day of the month is included.
        // The balance is still 1200.50: it is the account's current one, not one worked back to
        // February.
        QTest::newRow("a past month counts all of it")
            << QDate(2026, 2, 1) << "a" << QStringList{"Remboursement"} << 7_eur << none << none
            << none << 1200.5_eur << "Transactions effectuées sur Courant" << false;
        // Stepping back from January must change the year too: changeMonth gives a day in December
        // 2025, and the line of 31 December 2025 is the one found there.
        QTest::newRow("January back to December")
            << changeMonth(QDate(2026, 1, 1), -1) << "" << QStringList{"Réveillon"} << none << 9_eur
            << none << none << all << "Transactions effectuées en Décembre 2025" << false;
    }
    void view() {
        QFETCH(QDate, month);
        QFETCH(QString, selected);
        QFETCH(QStringList, titles);
        QFETCH(Money, incomes);
        QFETCH(Money, expenses);
        QFETCH(Money, ownIn);
        QFETCH(Money, ownOut);
        QFETCH(Money, balance);
        QFETCH(QString, heading);
        QFETCH(bool, lost);
        const std::vector<BankAccount> accounts = banks();
        const std::vector<Transaction> lines = transactions();
        // The empty string is the table's way of writing "no account chosen"; the function itself
        // expects nullopt for that. "gone" is passed on as a real choice, so that the loss of the
        // account is detected by the code under test.
        const std::optional<QString> id =
            selected.isEmpty() ? std::nullopt : std::optional<QString>(selected);
        const BanksView view = computeBanksView(accounts, lines, month, kToday, id);

        QStringList shown;
        for (const Transaction& t : view.completed) shown << t.title;
        QCOMPARE(shown, titles);
        QCOMPARE(view.incomes, incomes);
        QCOMPARE(view.expenses, expenses);
        QCOMPARE(view.ownTransfersIn, ownIn);
        QCOMPARE(view.ownTransfersOut, ownOut);
        // The month's movement is what the account's money did, the moves to and from it included.
        QCOMPARE(view.movement, incomes - expenses + ownIn - ownOut);
        QCOMPARE(view.balance, balance);
        // The total is the same for every row: neither the month nor the chosen account touches
        // it, unlike the balance checked just before.
        QCOMPARE(view.totalBalance, 4150.5_eur);
        QCOMPARE(view.heading, heading);
        QCOMPARE(view.selectionLost, lost);
        // An account is handed back exactly when one was asked for and found. With "gone" the
        // selection is empty and selectionLost is true; with no choice the selection is empty and
        // selectionLost is false.
        QCOMPARE(view.selected.has_value(), !selected.isEmpty() && !lost);
        QCOMPARE(view.summaryTitle,
                 view.selected ? view.selected->name : QString("Tous les comptes"));
        // The month is recognised by its year and month alone. The row for April passes the 20th,
        // so the day within the month must not matter, and the label is compared after going back
        // to the first day.
        QCOMPARE(view.isCurrentMonth, month.year() == 2026 && month.month() == 3);
        QCOMPARE(view.monthLabel, monthLabel(monthStart(month)));
    }

    // Balances and lines in cents that binary fractions cannot hold: the total of the accounts and
    // the month's movement are exactly zero, never "-0,00 €".
    void sumsAreExact() {
        // With doubles, 0.30 - 0.10 - 0.20 gives about -0.00000000000000003, which prints with a
        // minus sign once rounded to two decimals. The amounts go through JSON here because that
        // is where a binary fraction would slip in.
        std::vector<BankAccount> accounts;
        for (const char* balance : {"0.30", "-0.10", "-0.20"})
            accounts.push_back(BankAccount::fromMap(
                Json{{"id", balance}, {"current_balance", Json::parse(balance)}}));
        std::vector<Transaction> lines;
        // The first element has to name std::pair: the type of the list is deduced from it, and
        // the bare braces after it are then converted to the same type.
        for (const auto& [amount, income] :
             {std::pair{"0.30", true}, {"0.10", false}, {"0.20", false}})
            lines.push_back(Transaction::fromMap(Json{{"title", amount},
                                                      {"amount", Json::parse(amount)},
                                                      {"is_income", income},
                                                      {"transaction_date", "2026-03-02"}},
                                                 QDateTime()));
        const BanksView view = computeBanksView(accounts, lines, kToday, kToday, std::nullopt);
        QCOMPARE(formatMoney(view.totalBalance), QString("0,00 €"));
        QCOMPARE(formatMoney(view.balance), QString("0,00 €"));
        QCOMPARE(formatMoney(view.incomes), QString("0,30 €"));
        QCOMPARE(formatMoney(view.expenses), QString("0,30 €"));
        QCOMPARE(formatMoney(view.movement), QString("0,00 €"));
    }

    void accountLabels_data() {
        QTest::addColumn<BankAccount>("account");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("dropDown");
        QTest::newRow("name and bank")
            << account("a", "Courant", "Banque Verte", 0_eur) << "Courant"
            << "Banque Verte"
            << "Courant • Banque Verte";
        // The card and the drop-down differ here. The card shows the bank as its title and drops
        // the subtitle, so the bank is not shown twice; the drop-down joins the raw name and bank
        // around the dot, spaces included.
        QTest::newRow("blank name shows the bank, once")
            << account("b", "  ", "Caisse du Port", 0_eur) << "Caisse du Port"
            << ""
            << "   • Caisse du Port";
        QTest::newRow("same once trimmed") << account("c", "Livret", " Livret ", 0_eur) << "Livret"
                                           << ""
                                           << "Livret •  Livret ";
        // With an empty bank the drop-down leaves out the dot as well, giving "Espèces" and not
        // "Espèces • ".
        QTest::newRow("no bank") << account("d", "Espèces", "", 0_eur) << "Espèces"
                                 << ""
                                 << "Espèces";
    }
    void accountLabels() {
        QFETCH(BankAccount, account);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, dropDown);
        QCOMPARE(bankCardTitle(account), title);
        QCOMPARE(bankCardSubtitle(account), subtitle);
        QCOMPARE(bankLabel(account), dropDown);
    }

    void lineAccountLabel() {
        const std::vector<BankAccount> accounts = banks();
        QCOMPARE(completedAccountLabel(accounts, QString("a")), QString("Courant"));
        // An account that is not in the list and a line with no account at all give the same text,
        // so a deleted account needs no special case in the list.
        QCOMPARE(completedAccountLabel(accounts, QString("gone")),
                 QString("Banque non renseignée"));
        QCOMPARE(completedAccountLabel(accounts, std::nullopt), QString("Banque non renseignée"));
    }

    void newestFirstKeepsTheListOrderOfOneDay() {
        const std::vector<BankAccount> accounts = banks();
        // "Premier" and "Second" share 3 March and are separated by a newer line. The sort must be
        // stable: an unstable one could swap the two and make the list jump between reloads.
        std::vector<Transaction> lines{line("Premier", QDate(2026, 3, 3), 1_eur, false, "a"),
                                       line("Plus récent", QDate(2026, 3, 9), 1_eur, false, "a"),
                                       line("Second", QDate(2026, 3, 3), 1_eur, false, "a")};
        QStringList shown;
        for (const Transaction& t :
             computeBanksView(accounts, lines, kToday, kToday, std::nullopt).completed)
            shown << t.title;
        QCOMPARE(shown, (QStringList{"Plus récent", "Premier", "Second"}));
    }

    void accountEditor() {
        // A name of spaces is refused.
        QCOMPARE(std::get<QString>(editedBankAccount(std::nullopt, "   ", "Banque", "")),
                 QString("Indiquez un nom de compte."));
        // New: trimmed, an empty IBAN is none, zero balances.
        const auto fresh =
            std::get<BankAccount>(editedBankAccount(std::nullopt, " Épargne ", "", "  "));
        QCOMPARE(fresh,
                 BankAccount(std::nullopt, std::nullopt, "Épargne", "", std::nullopt, Money()));
        // Edited: keeps its id, owner and balances; a cleared IBAN becomes none.
        BankAccount stored("7", "u1", "Courant", "Banque Verte", QString("FR76 3000"), 1700_eur);
        stored.initialBalance = 1850_eur;
        const auto edited = std::get<BankAccount>(
            editedBankAccount(stored, "Compte courant", " Banque Bleue ", ""));
        QCOMPARE(edited.id, stored.id);
        QCOMPARE(edited.userId, stored.userId);
        QCOMPARE(edited.name, QString("Compte courant"));
        QCOMPARE(edited.bankName, QString("Banque Bleue"));
        QVERIFY(!edited.iban);
        QCOMPARE(edited.balance, 1700_eur);
        QCOMPARE(edited.initialBalance, 1850_eur);
        QCOMPARE(
            std::get<BankAccount>(editedBankAccount(stored, "Courant", "", " FR76 1234 ")).iban,
            std::optional<QString>("FR76 1234"));
    }

    // The note read back from the titles the server gave the two lines, today's names being
    // "Courant" (source) and "Livret" (destination); "" stands for a line not held.
    void noteOfATransfer_data() {
        QTest::addColumn<QString>("outgoing");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("note");
        // Neither title stores the note by itself. It stands in brackets after an account name,
        // and both the names and the note may contain brackets, so the rows vary which names still
        // match and which line is held.
        QTest::newRow("no note") << "Virement vers Livret"
                                 << "Virement de Courant"
                                 << "";
        QTest::newRow("a note") << "Virement vers Livret (Vacances)"
                                << "Virement de Courant (Vacances)"
                                << "Vacances";
        QTest::newRow("brackets in the note") << "Virement vers Livret (Loyer (mars))"
                                              << "Virement de Courant (Loyer (mars))"
                                              << "Loyer (mars)";
        QTest::newRow("destination renamed") << "Virement vers Épargne (Vacances)"
                                             << "Virement de Courant (Vacances)"
                                             << "Vacances";
        QTest::newRow("source renamed") << "Virement vers Livret (Vacances)"
                                        << "Virement de Compte (Vacances)"
                                        << "Vacances";
        QTest::newRow("both renamed") << "Virement vers Épargne (Loyer (mars))"
                                      << "Virement de Compte (Loyer (mars))"
                                      << "Loyer (mars)";
        QTest::newRow("both renamed, no note") << "Virement vers Épargne"
                                               << "Virement de Compte"
                                               << "";
        // Read after "Livret" alone, the outgoing title would give "joint) (Vacances". The
        // incoming title, whose name still matches, settles that the note is "Vacances".
        QTest::newRow("a name once in brackets") << "Virement vers Livret (joint) (Vacances)"
                                                 << "Virement de Courant (Vacances)"
                                                 << "Vacances";
        QTest::newRow("outgoing line alone") << "Virement vers Livret (Vacances)"
                                             << ""
                                             << "Vacances";
        QTest::newRow("incoming line alone") << ""
                                             << "Virement de Courant (Vacances)"
                                             << "Vacances";
        // With one title and an unknown name, the brackets could belong to the name or to a note.
        // The answer is an empty note rather than a guess.
        QTest::newRow("a line alone, renamed") << "Virement vers Épargne (Vacances)"
                                               << ""
                                               << "";
    }
    void noteOfATransfer() {
        QFETCH(QString, outgoing);
        QFETCH(QString, incoming);
        QFETCH(QString, note);
        const auto held = [](const QString& title) {
            return title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        };
        QCOMPARE(transferNoteFromTitles(held(outgoing), held(incoming), QString("Courant"),
                                        QString("Livret")),
                 note);
    }

    // A copy of a transfer between "Courant" and "Livret": the sheet's form filled from it hands over
    // the same transfer; an account since deleted is left to choose.
    void copyOfATransfer() {
        const std::vector<BankAccount> accounts = banks();
        Transaction out = line("Virement vers Livret (Vacances)", QDate(2026, 2, 3), 200_eur, false,
                               "a", "Transfert bancaire");
        Transaction in = line("Virement de Courant (Vacances)", QDate(2026, 2, 3), 200_eur, true,
                              "c", "Transfert bancaire");
        const TransferDraft copy = transferCopyDraft(out, in, accounts, kToday);
        // The copy takes today's date, not 3 February, and the accounts come from the two lines:
        // "a" from the outgoing one, "c" from the incoming one.
        QCOMPARE(copy, TransferDraft(transferKind::bank, QString("a"), QString("c"), QString(),
                                     200_eur, kToday, "Vacances"));
        TransferForm form(accounts, kToday);
        form.fill(copy);
        QCOMPARE(form.amountText, QString("200,00"));
        // std::get throws if submission() holds a message instead of a draft, so an unexpected
        // refusal cannot pass unseen. Equality here shows that formatting the amount as "200,00"
        // and reading it back loses nothing.
        QCOMPARE(std::get<TransferDraft>(form.submission()), copy);

        // The name "Livret" can no longer be looked up, yet the note survives: the incoming title
        // still begins with the known source, "Courant".
        in.bankAccountId = QString("gone");
        const TransferDraft partial = transferCopyDraft(out, in, accounts, kToday);
        QCOMPARE(partial, TransferDraft(transferKind::bank, QString("a"), std::nullopt, QString(),
                                        200_eur, kToday, "Vacances"));
        // Alone, on no account held: the amount, no account, and no name to read the note after.
        QCOMPARE(transferCopyDraft(std::nullopt, in, accounts, kToday),
                 TransferDraft(transferKind::bank, std::nullopt, std::nullopt, QString(), 200_eur,
                               kToday, QString()));
        TransferForm unchosen(accounts, kToday);
        unchosen.fill(partial);
        QCOMPARE(std::get<QString>(unchosen.submission()),
                 QString("Choisissez deux banques différentes."));
        // Choosing the missing account is enough to make the form valid; the rest of the draft
        // stayed in place. "b" is overdrawn, which does not prevent it from receiving money.
        unchosen.destinationBankAccountId = QString("b");
        QCOMPARE(std::get<TransferDraft>(unchosen.submission()).destinationBankAccountId,
                 std::optional<QString>("b"));
    }
};

// These checks need no widgets, so the application object is created without a display. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file, not in
// a header.
QTEST_GUILESS_MAIN(TestBanksFigures)
#include "tst_banks_figures.moc"
