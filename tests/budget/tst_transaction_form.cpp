// SPDX-License-Identifier: GPL-3.0-or-later
// The transaction sheet's rules without a screen: what it starts with, what the category
// drop-down offers and shows, which record (or message) a filled-in form gives, and when a category
// proposed for the title may take the drop-down's place.
#include "app/budget/transaction_form.h"
#include "tests/support/money_text.h"

#include <QTest>

using namespace mivelo;

namespace {

// The one text expected for every refused row of validation(), whether the name or the amount is
// at fault. It is compared letter for letter, so a new wording in the form has to be repeated
// here.
const QString kInvalid = QStringLiteral("Veuillez saisir un nom et un montant valide.");

// The line that the editing tests start from. Its optional fields all carry a value, so one lost
// between the form and the record shows up as a failed comparison instead of passing as empty on
// both sides.
Transaction editedExpense() {
    Transaction t;
    t.id = QStringLiteral("t-1");
    t.userId = QStringLiteral("u-1");
    t.title = QStringLiteral("Loyer");
    t.category = QStringLiteral("Logement");
    t.categoryId = QStringLiteral("cat-7");
    t.amount = 12.5_eur;
    t.isIncome = false;
    // A time of day other than midnight: a date left alone must come back with its 14:30, while
    // setPickedDate() gives 00:00, and only a time like this tells the two apart.
    t.transactionDate = QDateTime(QDate(2025, 3, 7), QTime(14, 30));
    t.recurringId = QStringLiteral("r-1");
    t.bankAccountId = QStringLiteral("b-1");
    // Marked as a transfer so that recordFromTheForm() can show that the flag and the id below are
    // dropped on saving.
    t.isTransfer = true;
    t.transferId = QStringLiteral("x-1");
    return t;
}

// Order and content both matter to the tables below: "Alimentation" must stay at 0, "Transport" at
// 2 and "Vacances" at 4, and "Loisirs" must stay out, since one row proposes it as a name that is
// not offered.
const QStringList kOwnCategories{"Alimentation", "Logement", "Transport", "Abonnement", "Vacances"};

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one from the slot
// of the same name ending in _data, once per row. Each test builds its own forms and the class has
// no fields, so nothing carries over from one row to the next.
class TestTransactionForm : public QObject {
    Q_OBJECT

private slots:
    void newAndEditedStartValues() {
        // The day is handed to the form instead of being read from the clock, so the expected
        // dates hold whenever the tests run.
        const QDate today(2026, 2, 14);
        const TransactionForm fresh(std::nullopt, kOwnCategories, today);
        QVERIFY(!fresh.isEditing());
        QVERIFY(!fresh.isIncome);
        QCOMPARE(fresh.category, QString("Alimentation"));
        QCOMPARE(fresh.selectedDate, QDateTime(today, QTime(0, 0)));
        // Needed besides the comparison above: QDateTime's equality compares instants, so on a
        // machine set to UTC a midnight in UTC would pass as local midnight.
        QCOMPARE(fresh.selectedDate.timeSpec(), Qt::LocalTime);
        QVERIFY(!fresh.bankAccountId);
        QVERIFY(fresh.title.isEmpty());
        QVERIFY(fresh.amountText.isEmpty());
        QVERIFY(!fresh.saving);
        QCOMPARE(fresh.heading(), QString("Nouvelle transaction"));
        QCOMPARE(fresh.saveLabel(), QString("Enregistrer"));

        const Transaction t = editedExpense();
        const TransactionForm edited(t, kOwnCategories, today);
        QVERIFY(edited.isEditing());
        QVERIFY(!edited.isIncome);
        QCOMPARE(edited.category, QString("Logement"));
        QCOMPARE(edited.selectedDate, t.transactionDate);  // not today
        QCOMPARE(edited.bankAccountId, std::optional<QString>("b-1"));
        QCOMPARE(edited.title, QString("Loyer"));
        // Two decimals and a comma, a text that submission() reads back as the same 12.50. That is
        // what lets an edited line be saved unchanged.
        QCOMPARE(edited.amountText, QString("12,50"));
        QCOMPARE(edited.heading(), QString("Modifier la transaction"));
        QCOMPARE(edited.saveLabel(), QString("Enregistrer les modifications"));
    }

    // What the form writes into the amount field it must also be able to read. validation()
    // refuses "1 000", so a thousands separator here would make the form reject its own text.
    void amountFieldText_data() {
        QTest::addColumn<Money>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 12.5_eur << "12,50";
        QTest::newRow("whole") << 3_eur << "3,00";
        // Cents below ten keep their leading zero: 7 cents must give "0,07", as "0,7" would be
        // read back as 70 cents.
        QTest::newRow("cents") << 0.07_eur << "0,07";
        QTest::newRow("no thousands separator") << 1234567.89_eur << "1234567,89";
        // The upper bound is itself a valid amount, so its text has to be complete too;
        // validation() accepts the same value, typed there without decimals.
        QTest::newRow("the largest amount") << kMaxAmount << "1000000000,00";
    }
    void amountFieldText() {
        QFETCH(Money, amount);
        QFETCH(QString, text);
        QCOMPARE(TransactionForm::amountFieldText(amount), text);
    }

    // Refused rows still need a value in each column, so they carry an empty title and a default
    // Money. validation() returns before reading either of them.
    void validation_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("savedTitle");
        QTest::addColumn<Money>("savedAmount");
        const Money none;
        // Comma and point both serve as the decimal sign, and one decimal is enough: "12,5" and
        // "12.50" save the same 12.50.
        QTest::newRow("comma") << "Courses"
                               << "12,5" << true << "Courses" << 12.5_eur;
        QTest::newRow("point, two decimals") << "Courses"
                                             << "12.50" << true << "Courses" << 12.5_eur;
        // Both fields are trimmed, and the title is saved without its outer spaces, not merely
        // checked without them.
        QTest::newRow("spaces around both") << "  Courses  "
                                            << " 12,5 " << true << "Courses" << 12.5_eur;
        QTest::newRow("one cent") << "Café"
                                  << "0,01" << true << "Café" << 0.01_eur;
        // The amount is rounded to the cent before it is tested for being above zero: 0,005
        // becomes 0.01 and passes, while 0,004 further down becomes 0.00 and is refused.
        QTest::newRow("half a cent rounds up") << "Café"
                                               << "0,005" << true << "Café" << 0.01_eur;
        // 2.675 has no exact binary form; the nearest double lies slightly below it, so plain
        // rounding of a double to cents can give 2.67. The saved amount must follow the decimal
        // digits typed, hence 2.68.
        QTest::newRow("decimals past the cent") << "Café"
                                                << "2,675" << true << "Café" << 2.68_eur;
        QTest::newRow("the largest amount") << "Maison"
                                            << "1000000000" << true << "Maison" << kMaxAmount;
        // One cent above the bound. With the row before it, this fixes the limit as inclusive:
        // 1000000000 passes and 1000000000,01 does not.
        QTest::newRow("beyond the largest amount") << "Maison"
                                                   << "1000000000,01" << false << "" << none;
        QTest::newRow("below half a cent is no amount") << "Courses"
                                                        << "0,004" << false << "" << none;
        QTest::newRow("zero") << "Courses"
                              << "0" << false << "" << none;
        // An amount has no sign of its own. Whether money comes in or goes out is held by
        // isIncome, so "-3" is an error and not another way to enter an expense.
        QTest::newRow("negative") << "Courses"
                                  << "-3" << false << "" << none;
        QTest::newRow("empty amount") << "Courses"
                                      << "" << false << "" << none;
        // Trimming covers the ends only. A space between digits is refused, not skipped, so "1
        // 000" is read neither as 1 nor as 1000.
        QTest::newRow("space inside") << "Courses"
                                      << "1 000" << false << "" << none;
        QTest::newRow("two commas") << "Courses"
                                    << "12,5,0" << false << "" << none;
        QTest::newRow("not a number") << "Courses"
                                      << "NaN" << false << "" << none;
        QTest::newRow("infinite") << "Courses"
                                  << "Infinity" << false << "" << none;
        QTest::newRow("letters") << "Courses"
                                 << "douze" << false << "" << none;
        QTest::newRow("empty name") << ""
                                    << "12" << false << "" << none;
        // The emptiness test applies to the trimmed name, so three spaces count the same as no
        // name at all.
        QTest::newRow("spaces-only name") << "   "
                                          << "12" << false << "" << none;
    }
    // submission() returns either a message or a record. Only title and amount are set here, on a
    // new form without own categories, so these two fields alone decide which of the two comes
    // back.
    void validation() {
        QFETCH(QString, title);
        QFETCH(QString, amount);
        QFETCH(bool, accepted);
        TransactionForm form(std::nullopt, {}, QDate(2026, 1, 1));
        form.title = title;
        form.amountText = amount;
        const auto submitted = form.submission();
        if (!accepted) {
            // The kind is checked before std::get, which throws on the wrong alternative. QVERIFY
            // leaves the test when it fails, so the get below is reached only with a message in
            // hand.
            QVERIFY(std::holds_alternative<QString>(submitted));
            QCOMPARE(std::get<QString>(submitted), kInvalid);
            return;
        }
        QVERIFY(std::holds_alternative<Transaction>(submitted));
        // A reference into submitted, valid only as long as that variable lives and is not
        // reassigned.
        const Transaction& record = std::get<Transaction>(submitted);
        QTEST(record.title, "savedTitle");
        QTEST(record.amount, "savedAmount");
    }

    // Two lookups in one table: the position to select in the drop-down and the text to show. A
    // name that is not found falls back to "Alimentation", and the position is then wherever that
    // entry stands in the list.
    void categoryEntriesAndShownEntry_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("shownIndex");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own name in the list") << kOwnCategories << "Vacances" << 4 << "Vacances";
        QTest::newRow("built-in name") << kOwnCategories << "Transport" << 2 << "Transport";
        QTest::newRow("name not in the list")
            << kOwnCategories << "Ancienne" << 0 << "Alimentation";
        // Names are matched exactly. "vacances" does not find "Vacances" at 4 and falls back to 0.
        QTest::newRow("case differs") << kOwnCategories << "vacances" << 0 << "Alimentation";
        QTest::newRow("empty list, first four")
            << QStringList() << "Abonnement" << 3 << "Abonnement";
        QTest::newRow("empty list, Logement") << QStringList() << "Logement" << 1 << "Logement";
        // "Loisirs" is among the nine entries offered for an empty list, at position 4, yet it is
        // not matched as a starting category: only the first four are. Being offered and being
        // recognised are separate rules here.
        QTest::newRow("empty list, fallback entry beyond four")
            << QStringList() << "Loisirs" << 0 << "Alimentation";
        QTest::newRow("empty list, Autre") << QStringList() << "Autre" << 0 << "Alimentation";
        // With "Alimentation" missing as well there is no position to select, hence -1, but the
        // text shown is still "Alimentation". Code that uses the index has to allow for -1.
        QTest::newRow("list without Alimentation")
            << QStringList{"Vacances", "Cadeaux"} << "Sport" << -1 << "Alimentation";
    }
    void categoryEntriesAndShownEntry() {
        QFETCH(QStringList, categories);
        QFETCH(QString, category);
        Transaction t = editedExpense();
        t.category = category;
        const TransactionForm form(t, categories, QDate(2026, 1, 1));
        // An empty list means the nine built-in entries in this fixed order; a list that is not
        // empty replaces them entirely and is not merged with them.
        const QStringList expectedEntries =
            categories.isEmpty()
                ? QStringList{"Alimentation", "Logement", "Transport", "Abonnement", "Loisirs",
                              "Santé",        "Shopping", "Virement",  "Autre"}
                : categories;
        QCOMPARE(form.categoryEntries(), expectedEntries);
        QTEST(form.shownCategoryIndex(), "shownIndex");
        QTEST(form.shownCategory(), "shown");
        // Showing another entry never changes the category that is saved.
        QCOMPARE(form.category, category);
        const auto submitted = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(submitted));
        QCOMPARE(std::get<Transaction>(submitted).category, category);
        // The id stays because the name is still the one the form was opened with, even where the
        // drop-down shows another entry.
        QCOMPARE(std::get<Transaction>(submitted).categoryId, std::optional<QString>("cat-7"));
    }

    // The category id belongs to the category name the line came with. It is kept while the name
    // at saving is that same one and dropped otherwise, since "Transport" saved with "cat-7" would
    // point at the wrong category.
    void recordFromTheForm_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("category");
        QTest::addColumn<std::optional<QString>>("categoryId");
        QTest::newRow("edited, unchanged") << true << ""
                                           << "Logement" << std::optional<QString>("cat-7");
        QTest::newRow("edited, amount only") << true << "amount"
                                             << "Logement" << std::optional<QString>("cat-7");
        QTest::newRow("edited, other category") << true << "category"
                                                << "Transport" << std::optional<QString>();
        // The drop-down went to "Transport" and back to "Logement". The id survives, so what
        // counts is the name at the moment of saving, not whether it was changed in between.
        QTest::newRow("edited, same category picked again")
            << true << "same category"
            << "Logement" << std::optional<QString>("cat-7");
        // The form's category is still "Logement" when isIncome is set. submission() itself puts
        // "Revenus" in its place, and the id of "Logement" goes with it.
        QTest::newRow("edited, made an income") << true << "income"
                                                << "Revenus" << std::optional<QString>();
        QTest::newRow("new expense") << false << ""
                                     << "Alimentation" << std::optional<QString>();
        QTest::newRow("new income") << false << "income"
                                    << "Revenus" << std::optional<QString>();
    }
    void recordFromTheForm() {
        QFETCH(bool, editing);
        QFETCH(QString, change);
        const Transaction original = editedExpense();
        TransactionForm form(editing ? std::optional(original) : std::nullopt, kOwnCategories,
                             QDate(2026, 2, 14));
        // A new form starts with an empty title and amount, which submission() would refuse. The
        // amount equals that of the edited line, so one comparison below serves both cases.
        if (!editing) {
            form.title = "Courses";
            form.amountText = "12,50";
        }
        if (change == "amount") form.amountText = "99,90";
        if (change == "category") form.category = "Transport";
        if (change == "same category") {
            form.category = "Transport";
            form.category = "Logement";
        }
        if (change == "income") form.isIncome = true;

        const auto submitted = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(submitted));
        const Transaction& record = std::get<Transaction>(submitted);
        QTEST(record.category, "category");
        QTEST(record.categoryId, "categoryId");
        QCOMPARE(record.isIncome, change == "income");
        QCOMPARE(record.amount, change == "amount" ? 99.9_eur : 12.5_eur);
        // Never a transfer line, whatever the edited one was.
        QVERIFY(!record.isTransfer);
        QVERIFY(!record.transferId);
        if (editing) {
            QCOMPARE(record.id, original.id);
            QCOMPARE(record.userId, original.userId);
            QCOMPARE(record.recurringId, original.recurringId);
            QCOMPARE(record.title, QString("Loyer"));
            // The whole date and time comes back, 14:30 included, because no date was picked; the
            // day given to the constructor plays no part for an edited line.
            QCOMPARE(record.transactionDate, original.transactionDate);
            QCOMPARE(record.bankAccountId, original.bankAccountId);
        } else {
            // A new line has no identity yet: the ids stay unset instead of being filled with
            // empty strings, and the date is the given day at midnight.
            QVERIFY(!record.id && !record.userId && !record.recurringId && !record.bankAccountId);
            QCOMPARE(record.transactionDate, QDateTime(QDate(2026, 2, 14), QTime(0, 0)));
        }
    }

    void pickedDateAndAccountGoIntoTheRecord() {
        TransactionForm form(editedExpense(), kOwnCategories, QDate(2026, 2, 14));
        form.setPickedDate(QDate(2024, 12, 31));
        // Removing the account has to count as a change. If submission() fell back to the edited
        // line wherever the form's field is empty, "b-1" would return.
        form.bankAccountId = std::nullopt;
        const auto submitted = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(submitted));
        QCOMPARE(std::get<Transaction>(submitted).transactionDate,
                 QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
        QVERIFY(!std::get<Transaction>(submitted).bankAccountId);
        form.setPickedDate(QDate());  // nothing picked: the date stays
        QCOMPARE(form.selectedDate, QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
    }

    // A proposal fills the category only while the person has not chosen one, never a category
    // they chose, and on a line being changed only when it had none. Each step: "suggest:<name>",
    // "none" (no proposal for the title typed now), "choose:<name>" (the drop-down), "keep" (saved
    // as shown).
    void proposalsNeverOverrideAChoice_data() {
        // stillTakes is tracked apart from the category because the same name can be there as a
        // mere start value or as a choice, and only the second shuts out later proposals.
        QTest::addColumn<QString>("edited");  // "": a new line; "-": a line without category
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("category");  // of the record at the end
        QTest::addColumn<bool>("stillTakes");
        QTest::newRow("new line, proposal taken")
            << "" << QStringList{"suggest:Transport"} << "Transport" << true;
        // "Loisirs" is a built-in name but not one of kOwnCategories. The category goes
        // Alimentation, Transport, Alimentation: a proposal that cannot be used also withdraws the
        // previous one, which was made for an earlier title.
        QTest::newRow("a proposal of a name not offered puts the start back")
            << "" << QStringList{"suggest:Transport", "suggest:Loisirs"} << "Alimentation" << true;
        QTest::newRow("no proposal any more puts the start back")
            << "" << QStringList{"suggest:Transport", "none"} << "Alimentation" << true;
        QTest::newRow("nothing proposed leaves the start")
            << "" << QStringList{"none"} << "Alimentation" << true;
        QTest::newRow("a choice stays")
            << "" << QStringList{"choose:Logement", "suggest:Transport", "none"} << "Logement"
            << false;
        // Choosing the entry that was the start anyway is still a choice. Comparing the category
        // with its start value would miss this and let "Vacances" in.
        QTest::newRow("the start chosen on purpose stays")
            << "" << QStringList{"suggest:Transport", "choose:Alimentation", "suggest:Vacances"}
            << "Alimentation" << false;
        // "keep" turns the proposed "Transport" into a settled category without the drop-down
        // being touched, so neither the later proposal nor its absence can move it.
        QTest::newRow("saved as shown, then a late proposal")
            << "" << QStringList{"suggest:Transport", "keep", "suggest:Vacances", "none"}
            << "Transport" << false;
        QTest::newRow("edited line with its category")
            << "Logement" << QStringList{"suggest:Transport"} << "Logement" << false;
        QTest::newRow("edited line without category")
            << "-" << QStringList{"suggest:Transport"} << "Transport" << true;
        QTest::newRow("edited line without category, then chosen")
            << "-" << QStringList{"choose:Vacances", "suggest:Transport"} << "Vacances" << false;
    }
    void proposalsNeverOverrideAChoice() {
        QFETCH(QString, edited);
        QFETCH(QStringList, steps);
        QFETCH(QString, category);
        QFETCH(bool, stillTakes);
        std::optional<Transaction> line;
        if (!edited.isEmpty()) {
            line = editedExpense();
            line->category = edited == "-" ? QString() : edited;
            line->isTransfer = false;
        }
        TransactionForm form(line, kOwnCategories, QDate(2026, 2, 14));
        // A name and a valid amount are needed for the submission() at the end to give a record
        // and not the message.
        form.title = "CARTE X1234 STATION DU PONT";
        form.amountText = "62,45";
        for (const QString& step : steps) {
            // The part after the first colon; for "none" and "keep", which have no colon, it is
            // empty and not used.
            const QString name = step.section(':', 1);
            if (step.startsWith("suggest:")) {
                const bool offered = kOwnCategories.contains(name);
                // Read before suggestCategory() so that the expected result rests on the state the
                // call met, not on one it may have left. The call must report true only if the
                // name is offered and the form still takes proposals.
                const bool allowed = form.takesSuggestions();
                QCOMPARE(form.suggestCategory(name), offered && allowed);
            } else if (step == "none") {
                // Without a proposal the answer is false even when the call does put the start
                // category back: the result says whether a proposal was taken, not whether
                // anything changed.
                QVERIFY(!form.suggestCategory(std::nullopt));
            } else if (step.startsWith("choose:")) {
                form.chooseCategory(name);
            } else {
                // The last branch takes whatever the others did not, so a misspelled step in the
                // table fails here instead of passing as "keep".
                QCOMPARE(step, QString("keep"));
                form.keepCategory();
            }
        }
        QCOMPARE(form.takesSuggestions(), stillTakes);
        const auto record = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(record));
        QCOMPARE(std::get<Transaction>(record).category, category);
    }

    void editedIncomeTurnedIntoAnExpense() {
        // An income carries "Revenus", which no drop-down offers: as an expense it takes the entry
        // shown rather than becoming an expense of a "Revenus" category.
        Transaction income = editedExpense();
        income.isIncome = true;
        income.category = "Revenus";
        income.categoryId = std::nullopt;
        TransactionForm form(income, kOwnCategories, QDate(2026, 2, 14));
        QCOMPARE(form.shownCategory(), QString("Alimentation"));
        // Only a line that came in as an income gets its unknown category replaced. An expense
        // whose category is not in the list, such as "Ancienne" above, is saved with it unchanged,
        // so the two cases must not be merged.
        form.isIncome = false;
        const auto submitted = form.submission();
        QVERIFY(std::holds_alternative<Transaction>(submitted));
        QCOMPARE(std::get<Transaction>(submitted).category, QString("Alimentation"));
        QVERIFY(!std::get<Transaction>(submitted).categoryId);

        // An income whose category is an entry keeps it.
        income.category = "Vacances";
        income.categoryId = "cat-9";
        TransactionForm kept(income, kOwnCategories, QDate(2026, 2, 14));
        kept.isIncome = false;
        const auto second = kept.submission();
        QVERIFY(std::holds_alternative<Transaction>(second));
        QCOMPARE(std::get<Transaction>(second).category, QString("Vacances"));
        QCOMPARE(std::get<Transaction>(second).categoryId, std::optional<QString>("cat-9"));
    }
};

// Runs on a QCoreApplication without any display, so the form's logic has to stay free of widgets.
// The moc file below is included because a Q_OBJECT class defined in a .cpp needs its generated
// code in the same unit.
QTEST_GUILESS_MAIN(TestTransactionForm)
#include "tst_transaction_form.moc"
