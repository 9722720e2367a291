// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator page's state without a screen: the keypad's characters, both calculations with
// their result texts, what a copy puts on the clipboard, the mode switch, and the chosen account
// through account reloads.
#include "app/calculator/calculator_page_state.h"
#include "app/platform/clipboard.h"

#include <QSignalSpy>
#include <QTest>

using namespace mivelo;

namespace {
// A clipboard held in memory that keeps every written text in order, so a test can check that
// nothing was copied as well as what was copied.
class RecordingClipboard : public Clipboard {
public:
    QStringList written;
    void setText(const QString& text) override { written.append(text); }
    // Gives the latest write, or a null string before the first one.
    QString text() const override { return written.isEmpty() ? QString() : written.last(); }
};

// Only the id, name and balance differ between test accounts; the other fields hold the same
// values each time.
BankAccount account(const QString& id, const QString& name, Money balance) {
    return BankAccount(id, QStringLiteral("1"), name, QStringLiteral("Banque"), std::nullopt,
                       balance);
}

// The balance is 100 € times the id, so account "2" holds 200 € and a difference tells which
// account it was computed from. Ids must be numeric: toInt gives 0 for other text, and so a zero
// balance.
std::vector<BankAccount> accounts(const QStringList& ids) {
    std::vector<BankAccount> list;
    for (const QString& id : ids) list.push_back(account(id, "Compte " + id, 100_eur * id.toInt()));
    return list;
}

using OptionalId = std::optional<QString>;
}  // namespace

// Lets the data tables of accountReloads carry an optional id through addColumn and QFETCH. The
// macro has to stand at global scope, which is why it follows the unnamed namespace instead of
// sitting in it.
Q_DECLARE_METATYPE(OptionalId)

class TestCalculatorPageState : public QObject {
    Q_OBJECT
    RecordingClipboard clipboard;

private slots:
    // Qt Test calls this before every test function and every data row. The clipboard is shared by
    // all of them, so without the reset copy() would find texts left by earlier rows in `written`.
    void init() { clipboard = RecordingClipboard(); }

    void keypadAppendsAtTheEnd() {
        CalculatorPageState state(clipboard);
        QCOMPARE(CalculatorPageState::keypadKeys().size(), 16);
        // The "×" key must arrive in the expression as "*", the only times sign the evaluator
        // reads. QString decodes these literals as UTF-8, so the non-ASCII keys compare correctly.
        for (const QString key : {"1", "5", "0", "+", "2", "5", "×", "2"}) state.pressKey(key);
        QCOMPARE(state.expression(), QStringLiteral("150+25*2"));
        // "=" calculates instead of appending: 25*2 is taken first, then 150 is added, giving 200.
        state.pressKey(QStringLiteral("="));
        QCOMPARE(state.expression(), QStringLiteral("150+25*2"));  // "=" leaves the text
        QCOMPARE(state.simpleResult(), QStringLiteral("200,00 €"));
        state.setExpression(QStringLiteral("9"));
        // "÷" becomes "/" while the comma stays a comma. Keys are appended without any check of
        // the expression, so an unfinished text such as "9/3-," is allowed while typing.
        for (const QString key : {"÷", "3", "-", ","}) state.pressKey(key);
        QCOMPARE(state.expression(), QStringLiteral("9/3-,"));
        state.eraseLastCharacter();
        QCOMPARE(state.expression(), QStringLiteral("9/3-"));
    }

    // Each row gives an expression and the exact text shown for it: two decimals, a comma, a space
    // and the euro sign.
    void simpleResult_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("result");
        QTest::newRow("sum") << "150 + 25 - 10"
                             << "165,00 €";
        QTest::newRow("negative") << "-5+3"
                                  << "-2,00 €";
        QTest::newRow("cents rounded") << "10/3"
                                       << "3,33 €";
        // 0,125 € is 12.5 cents and becomes 13. The next row mirrors it: -12.5 cents becomes -13,
        // not -12.
        QTest::newRow("half cent away from zero") << "0,125"
                                                  << "0,13 €";
        QTest::newRow("negative half cent away from zero") << "-0,125"
                                                           << "-0,13 €";
        // The exact result is -0,004 €, or -0.4 cents. It rounds to zero, and the text must then
        // carry no minus sign.
        QTest::newRow("a negative result below half a cent is zero") << "0,004-0,008"
                                                                     << "0,00 €";
        // Halves and products that land exactly on half a cent, which binary fractions miss.
        QTest::newRow("12,35/2") << "12,35/2"
                                 << "6,18 €";
        // 10,05/2 is 5,025 exactly, so the half cent goes up to 5,03. A binary double holds 10,05
        // only approximately and can fall on the wrong side of the half.
        QTest::newRow("10,05/2") << "10,05/2"
                                 << "5,03 €";
        QTest::newRow("0,29/2") << "0,29/2"
                                << "0,15 €";
        QTest::newRow("1,15/2") << "1,15/2"
                                << "0,58 €";
        QTest::newRow("4,35/2") << "4,35/2"
                                << "2,18 €";
        QTest::newRow("7,77/2") << "7,77/2"
                                << "3,89 €";
        QTest::newRow("1234,55/2") << "1234,55/2"
                                   << "617,28 €";
        QTest::newRow("-12,35/2") << "-12,35/2"
                                  << "-6,18 €";
        QTest::newRow("4,35*0,5") << "4,35*0,5"
                                  << "2,18 €";
        // No operator is needed for rounding to apply: a typed number with three decimals is
        // rounded to cents like any other result.
        QTest::newRow("1,005 typed") << "1,005"
                                     << "1,01 €";
        QTest::newRow("2,675 typed") << "2,675"
                                     << "2,68 €";
        QTest::newRow("thirds add up to one") << "1/3+1/3+1/3"
                                              << "1,00 €";
        // Rounding happens only at the end. If 0,01/3 were rounded to cents first it would be 0,
        // and tripling it would give 0,00 € instead of 0,01 €.
        QTest::newRow("a third of a cent tripled is a cent") << "0,01/3*3"
                                                             << "0,01 €";
        QTest::newRow("0,01/3*1,5 is exactly half a cent") << "0,01/3*1,5"
                                                           << "0,01 €";
        QTest::newRow("0,1+0,2-0,3 is zero") << "0,1+0,2-0,3"
                                             << "0,00 €";
        // In binary doubles this order of subtraction leaves a tiny negative remainder, which
        // could show as a negative zero. Exact arithmetic leaves zero itself.
        QTest::newRow("0,3-0,1-0,2 is zero, not below") << "0,3-0,1-0,2"
                                                        << "0,00 €";
        // The page shows one text for every failure, whereas the evaluator has separate messages
        // for a bad number and a division by zero. The next three rows check that those end in the
        // same text.
        QTest::newRow("invalid") << "5+"
                                 << "Calcul invalide";
        QTest::newRow("unreadable number") << "1.2.3"
                                           << "Calcul invalide";
        QTest::newRow("division by zero") << "1/0"
                                          << "Calcul invalide";
        // A number of 401 digits, beyond what the evaluator can hold; it must give the failure
        // text and not a number.
        QTest::newRow("not finite") << "9" + QString(400, u'9') << "Calcul invalide";
        // Blank input is not a failure: the result text becomes empty instead of "Calcul
        // invalide".
        QTest::newRow("empty: no card") << "   "
                                        << "";
    }
    void simpleResult() {
        QFETCH(QString, expression);
        QFETCH(QString, result);
        CalculatorPageState state(clipboard);
        // Leaves an earlier result of 2,00 € in place, so the blank row shows that an old text
        // goes away and not merely that none was ever set.
        state.setExpression(QStringLiteral("1+1"));
        state.calculateSimple();
        state.setExpression(expression);
        state.calculateSimple();
        QCOMPARE(state.simpleResult(), result);
        QCOMPARE(state.expression(), expression);  // kept for correction
    }

    // A valid amount gives three lines: the balance, the amount, and the balance minus the amount.
    // Anything else gives the single invalid text, without a balance line.
    void bankDifference_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("result");
        const QString invalid = QStringLiteral("Montant invalide");
        QTest::newRow("decimal comma")
            << "125,50"
            << "Solde : 1000,00 €\nMontant : 125,50 €\nDifférence : 874,50 €";
        QTest::newRow("surrounding spaces")
            << "  125.5 "
            << "Solde : 1000,00 €\nMontant : 125,50 €\nDifférence : 874,50 €";
        QTest::newRow("zero accepted")
            << "0"
            << "Solde : 1000,00 €\nMontant : 0,00 €\nDifférence : 1000,00 €";
        // An amount above the balance is accepted and gives a negative difference, 1000 - 1025 =
        // -25.
        QTest::newRow("more than the balance")
            << "1025"
            << "Solde : 1000,00 €\nMontant : 1025,00 €\nDifférence : -25,00 €";
        // Zero is the lowest amount accepted; below it the input is refused, although the
        // expression field does allow negative numbers.
        QTest::newRow("negative") << "-1" << invalid;
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow("words") << "cent" << invalid;
        // Unlike the expression, where spaces may stand between digits, the amount field tolerates
        // spaces at its ends only.
        QTest::newRow("inner space") << "1 000" << invalid;
        QTest::newRow("two commas") << "12,5,0" << invalid;
        // "NaN" and "Infinity" are words that C's strtod reads as floating-point values. Here they
        // must fail like any other word.
        QTest::newRow("not a number") << "NaN" << invalid;
        QTest::newRow("infinite") << "Infinity" << invalid;
    }
    void bankDifference() {
        QFETCH(QString, amount);
        QFETCH(QString, result);
        CalculatorPageState state(clipboard);
        // No selectBank call is needed: loading the accounts selects the first one.
        state.setBanks({account("7", "Courant", 1000_eur)});
        // The mode is set before calculating because switching it empties both results.
        state.setWithBank(true);
        state.setBankAmount(amount);
        state.calculateBankDifference();
        QCOMPARE(state.bankResult(), result);
    }

    void bankDifferenceNeedsAnAccount() {
        CalculatorPageState state(clipboard);
        // The amount itself is valid, so the failure below can only come from having no account to
        // compare it with.
        state.setBankAmount(QStringLiteral("10"));
        state.calculateBankDifference();
        QCOMPARE(state.bankResult(), QStringLiteral("Montant invalide"));
        // The first account has no id: nothing is selected.
        BankAccount noId = account("1", "Sans id", 50_eur);
        // The helper always sets an id, so it is removed afterwards. An account without one can be
        // in the list and still cannot be selected, which leaves both the selected id and the
        // chosen account empty.
        noId.id = std::nullopt;
        state.setBanks({noId});
        QVERIFY(!state.selectedBankId());
        QVERIFY(!state.chosenBank());
        state.calculateBankDifference();
        QCOMPARE(state.bankResult(), QStringLiteral("Montant invalide"));
    }

    // Copy keeps the amount only: a plain number with a decimal point, without sign or currency.
    void copy_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("copied");  // empty: nothing copied
        QTest::addColumn<QString>("said");    // the message shown
        QTest::newRow("simple result") << "165,00 €"
                                       << "165.00"
                                       << "Montant copié.";
        // The sign is dropped: -2,00 € is copied as 2.00.
        QTest::newRow("negative simple result") << "-2,00 €"
                                                << "2.00"
                                                << "Montant copié.";
        // The text holds three amounts. Only the one on the "Différence" line is copied, never the
        // balance or the amount above it.
        QTest::newRow("bank check: the difference")
            << "Solde : 1000,00 €\nMontant : 125,50 €\nDifférence : 874,50 €"
            << "874.50"
            << "Montant copié.";
        QTest::newRow("negative difference")
            << "Solde : 100,00 €\nMontant : 125,00 €\nDifférence : -25,00 €"
            << "25.00"
            << "Montant copié.";
        QTest::newRow("indented difference line") << "Solde : 1,00 €\n   Différence : 3,00 €"
                                                  << "3.00"
                                                  << "Montant copié.";
        QTest::newRow("difference not at a line start: after the text's first colon")
            << "Voir Différence : 3,00 €"
            << "3.00"
            << "Montant copié.";
        // Digits are copied as one run, with no grouping between thousands.
        QTest::newRow("large amount") << "1000000,00 €"
                                      << "1000000.00"
                                      << "Montant copié.";
        QTest::newRow("surrounding white space") << "\n  12,50 €  \n"
                                                 << "12.50"
                                                 << "Montant copié.";
        // A failure text contains no amount: the clipboard stays untouched, but the user is told
        // so.
        QTest::newRow("failed calculation") << "Calcul invalide"
                                            << ""
                                            << "Aucun montant à copier.";
        QTest::newRow("invalid amount") << "Montant invalide"
                                        << ""
                                        << "Aucun montant à copier.";
        // With nothing to copy from, copy stays silent: no write and no message, unlike the
        // failure texts above.
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << ""
                               << "";
        // It ends with the currency sign like a real result, yet what precedes it is not a finite
        // number, so it is refused.
        QTest::newRow("not finite") << "Infinity €"
                                    << ""
                                    << "Aucun montant à copier.";
    }
    void copy() {
        QFETCH(QString, result);
        QFETCH(QString, copied);
        QFETCH(QString, said);
        CalculatorPageState state(clipboard);
        // The spy must exist before copy runs, since it records only signals emitted after its
        // creation.
        QSignalSpy messages(&state, &CalculatorPageState::message);
        // The return value says whether something was written: true with an amount, false both for
        // a failure text and for a blank one.
        QCOMPARE(state.copy(result), !copied.isEmpty());
        // Comparing the whole list also catches a second write, or a write of an empty text, which
        // a look at the last text alone would miss.
        QCOMPARE(clipboard.written, copied.isEmpty() ? QStringList{} : QStringList{copied});
        QCOMPARE(messages.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty()) QCOMPARE(messages.first().first().toString(), said);
    }

    void switchingModeEmptiesResultsKeepsFields() {
        CalculatorPageState state(clipboard);
        state.setBanks(accounts({"1"}));
        state.setExpression(QStringLiteral("2*3"));
        state.calculateSimple();
        state.setBankAmount(QStringLiteral("5"));
        // The bank calculation runs here before bank mode is switched on, so both results are
        // filled when the switch comes.
        state.calculateBankDifference();
        QVERIFY(!state.simpleResult().isEmpty());
        QVERIFY(!state.bankResult().isEmpty());
        state.setWithBank(true);
        QVERIFY(state.withBank());
        QVERIFY(state.simpleResult().isEmpty());
        QVERIFY(state.bankResult().isEmpty());
        QCOMPARE(state.expression(), QStringLiteral("2*3"));
        QCOMPARE(state.bankAmount(), QStringLiteral("5"));
        state.calculateBankDifference();
        // Switching back empties the bank result too; the rule holds in both directions.
        state.setWithBank(false);
        QVERIFY(state.bankResult().isEmpty());

        state.calculateSimple();
        // Clearing removes the expression together with its result, and leaves the amount of the
        // bank check alone.
        state.clearExpression();  // "Effacer"
        QVERIFY(state.expression().isEmpty());
        QVERIFY(state.simpleResult().isEmpty());
        QCOMPARE(state.bankAmount(), QStringLiteral("5"));
    }

    void choosingAnAccountEmptiesTheBankResult() {
        CalculatorPageState state(clipboard);
        state.setBanks(accounts({"1", "2"}));
        QCOMPARE(state.selectedBankId(), OptionalId("1"));
        state.setBankAmount(QStringLiteral("50"));
        state.calculateBankDifference();
        QVERIFY(state.bankResult().contains(QStringLiteral("Différence : 50,00 €")));
        // The old result was computed from account 1 (100 - 50 = 50) and would be wrong beside
        // account 2. It is emptied, not recalculated; a new calculation then gives 200 - 50 = 150.
        state.selectBank(QStringLiteral("2"));
        QVERIFY(state.bankResult().isEmpty());
        QCOMPARE(state.chosenBank()->name, QStringLiteral("Compte 2"));
        state.calculateBankDifference();
        QVERIFY(state.bankResult().contains(QStringLiteral("Différence : 150,00 €")));
    }

    // After each load the chosen account stays while it exists, else the first one is chosen.
    void accountReloads_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<OptionalId>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<OptionalId>("expected");
        QTest::newRow("first account by default")
            << QStringList{} << OptionalId() << QStringList{"4", "5"} << OptionalId("4");
        // The reload also changes the order, so the choice must be followed by id. Keeping the
        // position would work here by chance only, as "2" stays second, but the list's first entry
        // must not win.
        QTest::newRow("kept when still there") << QStringList{"1", "2", "3"} << OptionalId("2")
                                               << QStringList{"3", "2"} << OptionalId("2");
        // The replacement is the first account of the new list, "3", and not the one that came
        // first before the reload.
        QTest::newRow("deleted: the first remaining")
            << QStringList{"1", "2", "3"} << OptionalId("2") << QStringList{"3", "1"}
            << OptionalId("3");
        QTest::newRow("all deleted: none")
            << QStringList{"1", "2"} << OptionalId("1") << QStringList{} << OptionalId();
        // selectBank is given an id that no loaded account has; the next reload falls back to the
        // first account.
        QTest::newRow("an id in no account is replaced")
            << QStringList{"1", "2"} << OptionalId("9") << QStringList{"1", "2"} << OptionalId("1");
    }
    void accountReloads() {
        QFETCH(QStringList, before);
        QFETCH(OptionalId, chosen);
        QFETCH(QStringList, after);
        QFETCH(OptionalId, expected);
        CalculatorPageState state(clipboard);
        state.setBanks(accounts(before));
        // Must follow setBanks, because loading accounts replaces an id it cannot find.
        state.selectBank(chosen);
        state.setBankAmount(QStringLiteral("10"));
        state.calculateBankDifference();
        const bool hadResult = !state.bankResult().isEmpty();
        state.setBanks(accounts(after));
        // In the first row no account is loaded, so the calculation leaves "Montant invalide". The
        // reload then selects "4", and since the selection changed, even that failure text must
        // go.
        QCOMPARE(state.selectedBankId(), expected);
        // A result stays with its account, and goes with it.
        QCOMPARE(!state.bankResult().isEmpty(), hadResult && expected == chosen);
        if (expected)
            QCOMPARE(state.chosenBank()->id, expected);
        else
            QVERIFY(!state.chosenBank());
    }

    // A reload that changes nothing the page shows does not redraw it.
    void unchangedAccountsAreNoChange() {
        CalculatorPageState state(clipboard);
        state.setBanks(accounts({"1", "2"}));
        // Created after the first load, so only the reloads below are counted.
        QSignalSpy changes(&state, &CalculatorPageState::changed);
        // This list is built anew, so equality has to be judged by the accounts' contents and not
        // by object identity.
        state.setBanks(accounts({"1", "2"}));
        QCOMPARE(changes.size(), 0);
        std::vector<BankAccount> moved = accounts({"1", "2"});
        // The changed account is the second one, not the selected first. Its new balance must
        // still give exactly one signal.
        moved[1].balance = 7_eur;
        state.setBanks(moved);
        QCOMPARE(changes.size(), 1);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCalculatorPageState)
#include "tst_calculator_page_state.moc"
