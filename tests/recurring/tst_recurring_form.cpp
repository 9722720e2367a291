// SPDX-License-Identifier: GPL-3.0-or-later
// The recurring editor's rules (defaults, the three checks in order, the next run it computes,
// the instalment strip, the pickers' limits, the category and account of an edited item) and what
// the recurring page shows of its items (the next five runs, the card lines, the menus).
#include "app/recurring/recurring_form.h"
#include "app/recurring/recurring_list.h"
#include "tests/support/money_text.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<QDate>)

using namespace mivelo;

namespace {

// The form takes its clock as an argument, so "today" is pinned to 10 June 2026 and the expected
// dates hold whatever day the suite runs.
const QDateTime kNow(QDate(2026, 6, 10), QTime(9, 30));
// Positions matter here: index 0 ("Alimentation") is what the drop-down falls back to, index 3
// ("Abonnement") is a new item's default and index 4 ("Vacances") is the one picked by number
// below. "Revenus" and "Sport" must stay out of the list, since the tests on incomes and on
// removed categories depend on their absence.
const QStringList kCategories{"Alimentation", "Logement", "Transport", "Abonnement", "Vacances"};

// The form lists "Aucun compte" ahead of these, so a drop-down position is one more than the
// position here: the account with id "2" is shown at index 2. Its empty bank name makes its label
// plain "Livret", without the "•" part.
std::vector<BankAccount> banks() {
    return {
        BankAccount(QString("1"), std::nullopt, "Courant", "Banque Verte", std::nullopt, Money()),
        BankAccount(QString("2"), std::nullopt, "Livret", "", std::nullopt, Money())};
}

// Midnight, as the dates of an item carry no time of day that counts in these tests.
QDateTime day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// An item as the server would hold it: id "8", owner "u1", category id "44", 12,50 € on the 20th
// of each month from 20 June to 20 December 2026, suspended. The category id stays "44" whatever
// name is passed, so a test can tell whether the form kept the stored id or dropped it.
RecurringTransaction stored(QString category, bool income = false,
                            std::optional<QString> bank = std::nullopt) {
    return RecurringTransaction(QString("8"), QString("u1"), "Cours de yoga", std::move(category),
                                QString("44"), 12.5_eur, income, "monthly", 20, day(2026, 6, 20),
                                day(2026, 12, 20), std::move(bank), false);
}

// A new item's form with its fields written directly. Going through setPickedFirstRun() would
// replace the day text by the picked date's day, whereas here a row can pair day 5 with a first
// run on the 20th. The category, the account and the income flag keep their defaults.
RecurringForm filled(QString frequency, QString day, QDate firstRun,
                     std::optional<QDate> end = std::nullopt) {
    RecurringForm form(std::nullopt, banks(), kCategories, kNow);
    form.title = "Loyer";
    form.amountText = "700";
    form.frequency = std::move(frequency);
    form.dayText = std::move(day);
    form.nextRun = firstRun;
    form.endDate = end;
    return form;
}

}  // namespace

// Checks the editor's form and the list page's text functions as plain values, with no window and
// no server. A test builds a RecurringForm from an optional item, the accounts, the category names
// and a clock, changes its fields, then reads its labels or calls submission(), which returns
// either the message to show or the item to send. The page tests pass items straight to the free
// functions. The _data() slots supply the rows that the slot of the same name fetches by column
// name, so both must agree on names and types.
class TestRecurringForm : public QObject {
    Q_OBJECT
private slots:
    // The next run and the day text must agree from the start: tomorrow is 11 June, so the day is
    // "11". The strip is empty because no end date has been chosen, although one is announced as
    // required.
    void aNewItemStartsTomorrowMonthly() {
        RecurringForm form(std::nullopt, banks(), kCategories, kNow);
        QCOMPARE(form.heading(), QString("Nouveau prélèvement"));
        QCOMPARE(form.saveLabel(), QString("Créer le prélèvement"));
        QCOMPARE(form.nextRun, QDate(2026, 6, 11));
        QCOMPARE(form.dayText, QString("11"));
        QCOMPARE(form.frequency, QString("monthly"));
        // The shown text is looked up through the index, so the test follows the default by its
        // name and not by its place in the list.
        QCOMPARE(form.categoryEntries().at(form.shownCategoryIndex()), QString("Abonnement"));
        QCOMPARE(form.bankEntries(),
                 (QStringList{"Aucun compte", "Courant • Banque Verte", "Livret"}));
        QCOMPARE(form.shownBankIndex(), 0);
        QVERIFY(form.isActive);
        QVERIFY(!form.isIncome);
        QCOMPARE(form.incomeSubtitle(), QString("Ex. prélèvement, abonnement ou facture"));
        QCOMPARE(form.endDateLine(), QString("Obligatoire pour définir la durée du prélèvement"));
        QVERIFY(form.installmentsText().isEmpty());
    }

    // The amount comes back in the form the user types, with a decimal comma and two digits, so
    // 12.5 reads "12,50". The inactive flag is read from the item too, where a new form starts
    // active.
    void anEditedItemShowsItsValues() {
        RecurringForm form(stored("Logement", false, QString("2")), banks(), kCategories, kNow);
        QCOMPARE(form.heading(), QString("Modifier le prélèvement"));
        QCOMPARE(form.saveLabel(), QString("Enregistrer les modifications"));
        QCOMPARE(form.amountText, QString("12,50"));
        QCOMPARE(form.dayText, QString("20"));
        QCOMPARE(form.nextRun, QDate(2026, 6, 20));
        QCOMPARE(form.endDateLine(), QString("20/12/2026"));
        QCOMPARE(form.shownBankIndex(), 2);
        QVERIFY(!form.isActive);
    }

    // The three checks, in their order of precedence; nothing else decides.
    void submissionChecks_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("dayText");
        QTest::addColumn<int>("endOffset");    // days from the first run; 999 = no end date
        QTest::addColumn<QString>("message");  // empty: accepted
        // Read only for rows with an empty message; a refused row yields no item whose amount
        // could be compared.
        QTest::addColumn<Money>("sent");
        const QString name = "Veuillez saisir un nom et un montant valide.";
        const QString dayMsg = "Le jour du mois doit être compris entre 1 et 31.";
        const QString endMsg = "La date de fin doit être après la première exécution.";
        QTest::newRow("comma amount") << "Loyer"
                                      << "12,5"
                                      << "monthly"
                                      << "5" << 999 << "" << 12.5_eur;
        QTest::newRow("point amount") << "Loyer"
                                      << "12.5"
                                      << "monthly"
                                      << "5" << 999 << "" << 12.5_eur;
        QTest::newRow("blank name") << "   "
                                    << "12"
                                    << "monthly"
                                    << "5" << 999 << name << 12_eur;
        // Amounts are brought to whole cents before they are sent: 0,125 becomes 0,13.
        QTest::newRow("cents rounded half up") << "Loyer"
                                               << "0,125"
                                               << "monthly"
                                               << "5" << 999 << "" << 0.13_eur;
        // The check applies to the rounded amount. 0,004 is above zero as typed but rounds to
        // 0,00, so it is refused like a plain zero.
        QTest::newRow("below half a cent") << "Loyer"
                                           << "0,004"
                                           << "monthly"
                                           << "5" << 999 << name << Money();
        // Exponent notation is no way round the upper limit: 1e10 is ten billion, and it gets the
        // same message as an unreadable amount.
        QTest::newRow("beyond one billion") << "Loyer"
                                            << "1e10"
                                            << "monthly"
                                            << "5" << 999 << name << Money();
        QTest::newRow("zero") << "Loyer"
                              << "0"
                              << "monthly"
                              << "5" << 999 << name << Money();
        QTest::newRow("negative") << "Loyer"
                                  << "-3"
                                  << "monthly"
                                  << "5" << 999 << name << Money();
        QTest::newRow("letters") << "Loyer"
                                 << "abc"
                                 << "monthly"
                                 << "5" << 999 << name << Money();
        // All three rules are broken at once (no name, day 0, an end before the first run), and
        // only the first message comes back.
        QTest::newRow("name before day") << ""
                                         << "abc"
                                         << "monthly"
                                         << "0" << -1 << name << Money();
        QTest::newRow("monthly day 0") << "Loyer"
                                       << "12"
                                       << "monthly"
                                       << "0" << 999 << dayMsg << 12_eur;
        QTest::newRow("monthly day 32") << "Loyer"
                                        << "12"
                                        << "monthly"
                                        << "32" << 999 << dayMsg << 12_eur;
        // A blank day is refused like one out of range; the form does not fall back on the first
        // run's day for a monthly item.
        QTest::newRow("monthly day empty") << "Loyer"
                                           << "12"
                                           << "monthly"
                                           << " " << 999 << dayMsg << 12_eur;
        // Both the day and the end date are wrong here, which fixes the order of the last two
        // checks.
        QTest::newRow("day before end date") << "Loyer"
                                             << "12"
                                             << "monthly"
                                             << "32" << -1 << dayMsg << 12_eur;
        // The day field counts for monthly items only. Weekly and yearly items take their day from
        // the first run, so whatever is left in the field must not block the save.
        QTest::newRow("weekly ignores day 0") << "Loyer"
                                              << "12"
                                              << "weekly"
                                              << "0" << 999 << "" << 12_eur;
        QTest::newRow("yearly ignores empty day") << "Loyer"
                                                  << "12"
                                                  << "yearly"
                                                  << "" << 999 << "" << 12_eur;
        // The end date is compared with the first run as picked, not with the run computed from
        // it: day 5 with a first run on 20 June gives a run on 5 July, yet an end on 20 June is
        // accepted. The bound is inclusive, despite the "après" of the message.
        QTest::newRow("end equal to first run") << "Loyer"
                                                << "12"
                                                << "monthly"
                                                << "5" << 0 << "" << 12_eur;
        QTest::newRow("end a day earlier") << "Loyer"
                                           << "12"
                                           << "monthly"
                                           << "5" << -1 << endMsg << 12_eur;
    }
    void submissionChecks() {
        QFETCH(QString, title);
        QFETCH(QString, amount);
        QFETCH(QString, frequency);
        QFETCH(QString, dayText);
        QFETCH(int, endOffset);
        QFETCH(QString, message);
        QFETCH(Money, sent);
        const QDate firstRun(2026, 6, 20);
        // The end is given as an offset so that a row reads as its distance from 20 June: 0 is the
        // same day, -1 is the 19th. 999 is turned into "no end date" before any date arithmetic.
        RecurringForm form = filled(
            frequency, dayText, firstRun,
            endOffset == 999 ? std::nullopt : std::optional<QDate>(firstRun.addDays(endOffset)));
        form.title = title;
        form.amountText = amount;
        const auto result = form.submission();
        if (message.isEmpty()) {
            // A pointer from get_if lets a row that is wrongly refused print the form's own
            // message, where std::get would only throw.
            const QString* refused = std::get_if<QString>(&result);
            QVERIFY2(!refused, refused ? qPrintable(*refused) : "");
            QCOMPARE(std::get<RecurringTransaction>(result).amount, sent);
        } else {
            QVERIFY(std::holds_alternative<QString>(result));
            QCOMPARE(std::get<QString>(result), message);
        }
    }

    // The day applied and the next run sent, today being 10 June 2026.
    void theItemCarriesItsNextRun_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("dayText");
        QTest::addColumn<QDate>("firstRun");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("nextRun");
        // The day is applied within the first run's month: the 25th is still to come in June, so
        // the run moves from the 20th to the 25th.
        QTest::newRow("monthly day 25 from the 20th")
            << "monthly"
            << "25" << QDate(2026, 6, 20) << 25 << QDate(2026, 6, 25);
        // 5 June lies before today, so the run goes to 5 July. The spaces around the 5 also show
        // that the field is trimmed before it is read.
        QTest::newRow("monthly day 5, already past this month")
            << "monthly"
            << " 5 " << QDate(2026, 6, 20) << 5 << QDate(2026, 7, 5);
        // June has 30 days, so the run falls on the 30th, but the item keeps 31 as its day.
        // Storing 30 instead would pull the later runs in July and August back by a day.
        QTest::newRow("monthly day 31 in June")
            << "monthly"
            << "31" << QDate(2026, 6, 11) << 31 << QDate(2026, 6, 30);
        // The typed 3 is ignored: the 17th comes from the first run, and both the day and the date
        // are sent from it.
        QTest::newRow("weekly takes the first run's day")
            << "weekly"
            << "3" << QDate(2026, 6, 17) << 17 << QDate(2026, 6, 17);
        // A run dated today is not kept as the next one; a yearly item moves on by its own period,
        // to 10 June 2027.
        QTest::newRow("yearly from today moves a year")
            << "yearly"
            << "" << QDate(2026, 6, 10) << 10 << QDate(2027, 6, 10);
    }
    void theItemCarriesItsNextRun() {
        QFETCH(QString, frequency);
        QFETCH(QString, dayText);
        QFETCH(QDate, firstRun);
        QFETCH(int, day);
        QFETCH(QDate, nextRun);
        const auto result = filled(frequency, dayText, firstRun).submission();
        QVERIFY(std::holds_alternative<RecurringTransaction>(result));
        const RecurringTransaction& item = std::get<RecurringTransaction>(result);
        QCOMPARE(item.dayOfMonth, day);
        QCOMPARE(item.nextRun.date(), nextRun);
        // No id marks the item as not yet saved. No category id either: the form knows its
        // categories by name only, so a new item carries just the name.
        QVERIFY(!item.id);
        QVERIFY(!item.categoryId);
        QCOMPARE(item.category, QString("Abonnement"));
    }

    // The income flag outranks the drop-down, which still stands on its default "Abonnement".
    // "Revenus" is not among the offered categories, so it can only come from the flag.
    void anIncomeIsFiledUnderRevenus() {
        RecurringForm form = filled("monthly", "28", QDate(2026, 6, 28));
        form.isIncome = true;
        QCOMPARE(form.incomeSubtitle(), QString("Ex. salaire ou rentrée d’argent"));
        const auto item = std::get<RecurringTransaction>(form.submission());
        QCOMPARE(item.category, QString("Revenus"));
        QVERIFY(item.isIncome);
    }

    // The strip counts what the server will book of the item as it will be saved: from the next run
    // the editor gives it (today at 10 June 2026), each run after it, up to the end date included.
    void theInstalmentStrip_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("text");
        const QDate june20(2026, 6, 20);
        // Runs on the 20th of June, July, August, September and October make five; 20 November is
        // past the end on the 1st. Subtracting month numbers and adding one would give six.
        QTest::newRow("monthly, the end before the day")
            << "monthly"
            << "20" << june20 << QDate(2026, 11, 1) << "5 mois à payer";
        // The end date falls on the sixth run, and that run counts.
        QTest::newRow("monthly, the end on a run")
            << "monthly"
            << "20" << june20 << QDate(2026, 11, 20) << "6 mois à payer";
        QTest::newRow("monthly, same month")
            << "monthly"
            << "20" << june20 << QDate(2026, 6, 20) << "1 mois à payer";
        // Day 5 of June is past: the item starts on 5 July.
        QTest::newRow("monthly, a past day starts next month")
            << "monthly"
            << "5" << june20 << QDate(2026, 9, 4) << "2 mois à payer";
        // The day is fitted to each month anew: 30 June, 31 July, 31 August, 30 September. Both
        // ends of the count rest on this, as the last run lands exactly on the end date.
        QTest::newRow("monthly, day 31 ending on the 30th")
            << "monthly"
            << "31" << june20 << QDate(2026, 9, 30) << "4 mois à payer";
        // 30 January and 28 February are booked. The March run is back on the 30th, one day past
        // the end; had February's shortening stuck, 28 March would count as a third.
        QTest::newRow("monthly, day 30 through a common February")
            << "monthly"
            << "30" << QDate(2027, 1, 30) << QDate(2027, 3, 29) << "2 mois à payer";
        // The next run would be 27 June, one day too late. The unit is "échéances" even for one,
        // unlike the card's wording, which has a singular.
        QTest::newRow("weekly, 1 instalment")
            << "weekly"
            << "20" << june20 << QDate(2026, 6, 26) << "1 échéances à payer";
        QTest::newRow("weekly, 2 instalments")
            << "weekly"
            << "20" << june20 << QDate(2026, 6, 27) << "2 échéances à payer";
        // A first run today becomes tomorrow.
        QTest::newRow("weekly, from today")
            << "weekly"
            << "10" << QDate(2026, 6, 10) << QDate(2026, 6, 17) << "1 échéances à payer";
        QTest::newRow("weekly across a month end")
            << "weekly"
            << "29" << QDate(2026, 6, 29) << QDate(2026, 7, 6) << "2 échéances à payer";
        // Runs on 20 June 2026 and 20 June 2027. The end lies in 2028 but before that year's run,
        // so the year alone does not earn a third.
        QTest::newRow("yearly, the end before its day")
            << "yearly"
            << "20" << june20 << QDate(2028, 1, 1) << "2 échéances à payer";
        // 29 February 2028, then the 28th in 2029, 2030 and 2031. In 2032 the run returns to the
        // 29th, a day after the end, so it is left out.
        QTest::newRow("yearly 29 February, the end on the 28th of a leap year")
            << "yearly"
            << "29" << QDate(2028, 2, 29) << QDate(2032, 2, 28) << "4 échéances à payer";
        // The strip is shown with a zero count instead of a blank text; the blank is kept for a
        // missing end date.
        QTest::newRow("end before first run")
            << "monthly"
            << "20" << june20 << QDate(2026, 6, 19) << "0 mois à payer";
    }
    void theInstalmentStrip() {
        QFETCH(QString, frequency);
        QFETCH(QString, day);
        QFETCH(QDate, first);
        QFETCH(QDate, end);
        QFETCH(QString, text);
        QCOMPARE(filled(frequency, day, first, end).installmentsText(), text);
    }

    void pickersOpenWithinTheirLimits() {
        // The clock is set to 1 July here, later than the item's stored next run of 20 June, to
        // get a first run that is already past.
        RecurringForm form(stored("Logement"), banks(), kCategories,
                           QDateTime(QDate(2026, 7, 1), QTime(8, 0)));
        // A first run in the past opens the picker on today, which is also its earliest day.
        QCOMPARE(form.firstRunInitial(), QDate(2026, 7, 1));
        QCOMPARE(form.firstRunEarliest(), QDate(2026, 7, 1));
        // Picking goes through the setter because it changes two fields together. Setting nextRun
        // alone would leave the day at "20", and a monthly item would then run on 20 August
        // instead of the 3rd.
        form.setPickedFirstRun(QDate(2026, 8, 3));
        QCOMPARE(form.nextRun, QDate(2026, 8, 3));
        QCOMPARE(form.dayText, QString("3"));  // the day follows the picked date
        QCOMPARE(form.endDate, std::optional<QDate>(QDate(2026, 12, 20)));  // the end date stays
        QCOMPARE(form.endEarliest(), QDate(2026, 8, 3));
        QCOMPARE(form.endInitial(), QDate(2026, 12, 20));
        form.endDate = QDate(2026, 8, 1);
        QCOMPARE(form.endInitial(), QDate(2026, 8, 3));  // never before the first run
        form.endDate.reset();
        // With no end date the picker proposes one year after the first run.
        QCOMPARE(form.endInitial(), QDate(2027, 8, 3));
        QCOMPARE(RecurringForm::latestDate(), QDate(2100, 1, 1));
    }

    // What an edited item is saved with when its drop-downs cannot show what it holds.
    void anEditedItemKeepsItsCategoryAndAccount_data() {
        QTest::addColumn<QString>("storedCategory");
        QTest::addColumn<bool>("wasIncome");
        QTest::addColumn<int>("pickCategory");  // -1: untouched
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("keepsId");
        QTest::newRow("offered, untouched") << "Logement" << false << -1 << "Logement"
                                            << "Logement" << true;
        // "Sport" is no longer offered, so the drop-down can only show its first entry. Saving
        // must not turn that display into a choice: name and id both stay as stored.
        QTest::newRow("removed custom category, untouched")
            << "Sport" << false << -1 << "Alimentation"
            << "Sport" << true;
        // An actual pick replaces the name and drops id "44", which belonged to "Sport".
        QTest::newRow("removed custom category, picked") << "Sport" << false << 4 << "Vacances"
                                                         << "Vacances" << false;
        // "Revenus" goes with incomes, so it is not kept once the item is an expense; the entry
        // shown becomes the one saved, without the old id.
        QTest::newRow("income turned expense") << "Revenus" << true << -1 << "Alimentation"
                                               << "Alimentation" << false;
    }
    void anEditedItemKeepsItsCategoryAndAccount() {
        QFETCH(QString, storedCategory);
        QFETCH(bool, wasIncome);
        QFETCH(int, pickCategory);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        QFETCH(bool, keepsId);
        RecurringForm form(stored(storedCategory, wasIncome, QString("99")), banks(), kCategories,
                           kNow);
        // Changes something only in the row that starts as an income; the other rows are expenses
        // already.
        form.isIncome = false;
        if (pickCategory >= 0) form.chooseCategory(pickCategory);
        QCOMPARE(form.categoryEntries().at(form.shownCategoryIndex()), shown);
        QCOMPARE(form.shownBankIndex(), 0);  // account 99 is gone: "Aucun compte" shown
        const auto item = std::get<RecurringTransaction>(form.submission());
        QCOMPARE(item.category, saved);
        QCOMPARE(item.categoryId, keepsId ? std::optional<QString>("44") : std::nullopt);
        QCOMPARE(item.bankAccountId, std::optional<QString>("99"));  // kept until another is picked
        QCOMPARE(item.id, std::optional<QString>("8"));
        QCOMPARE(item.userId, std::optional<QString>("u1"));

        // Index 0 was shown all along, but choosing it is different from leaving it: the unknown
        // account "99" is now replaced by no account. The form therefore has to remember whether a
        // pick was made, not just the position.
        form.chooseBank(0);
        QCOMPARE(std::get<RecurringTransaction>(form.submission()).bankAccountId, std::nullopt);
        form.chooseBank(1);
        QCOMPARE(std::get<RecurringTransaction>(form.submission()).bankAccountId,
                 std::optional<QString>("1"));
    }

    // ---- the page's view of the items ----

    void theNextRunsAreTheFiveEarliest() {
        const QDate today(2026, 6, 10);
        std::vector<RecurringTransaction> items;
        auto add = [&](QString title, QDate next, bool active = true,
                       std::optional<QDate> end = std::nullopt) {
            RecurringTransaction r;
            r.id = title;
            r.title = title;
            r.nextRun = QDateTime(next, QTime(0, 0));
            r.isActive = active;
            if (end) r.endDate = QDateTime(*end, QTime(0, 0));
            items.push_back(r);
        };
        add("g", QDate(2027, 3, 1));
        add("a", QDate(2026, 6, 10));  // today counts
        add("suspended", QDate(2026, 6, 11), false);
        add("e", QDate(2026, 9, 1));
        add("past", QDate(2026, 6, 9));
        add("b", QDate(2026, 6, 12));
        add("ended", QDate(2026, 7, 1), true, QDate(2026, 6, 30));
        add("f", QDate(2026, 12, 24));
        add("c", QDate(2026, 6, 15), true, QDate(2026, 6, 15));  // its last run
        add("d", QDate(2026, 7, 1));
        QStringList titles;
        for (const auto& r : upcomingRecurring(items, today)) titles << r.title;
        QCOMPARE(titles, (QStringList{"a", "b", "c", "d", "e"}));
    }

    // The amount left is the number of remaining runs times the item's 12,50 €: three runs give
    // 37,50 € and five give 62,50 €. An invalid QDate in the end column means no end date.
    void cardLines_data() {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QDate>("next");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("left");  // empty: no "Reste à payer" line
        QTest::newRow("no end") << "monthly" << QDate(2026, 7, 5) << QDate()
                                << "Tous les mois • prochain : 05/07/2026"
                                << "Sans date de fin"
                                << "";
        QTest::newRow("three months left") << "monthly" << QDate(2026, 7, 5) << QDate(2026, 9, 5)
                                           << "Tous les mois • prochain : 05/07/2026"
                                           << "3 mois restants • fin : 05/09/2026"
                                           << "Reste à payer : 37,50 €";
        // What the server books: 15 January to 15 May, 15 June being past the end.
        QTest::newRow("the end before the day")
            << "monthly" << QDate(2027, 1, 15) << QDate(2027, 6, 10)
            << "Tous les mois • prochain : 15/01/2027"
            << "5 mois restants • fin : 10/06/2027"
            << "Reste à payer : 62,50 €";
        // A next run on the end date itself is still owed, hence one instalment and the singular
        // wording.
        QTest::newRow("last week") << "weekly" << QDate(2026, 7, 5) << QDate(2026, 7, 5)
                                   << "Toutes les semaines • prochain : 05/07/2026"
                                   << "1 échéance restante • fin : 05/07/2026"
                                   << "Reste à payer : 12,50 €";
        // The next run is later than the end, so nothing remains and the amount line disappears
        // instead of showing 0,00 €.
        QTest::newRow("ended") << "yearly" << QDate(2027, 7, 5) << QDate(2026, 12, 31)
                               << "Tous les ans • prochain : 05/07/2027"
                               << "Terminé • fin : 31/12/2026"
                               << "";
    }
    void cardLines() {
        QFETCH(QString, frequency);
        QFETCH(QDate, next);
        QFETCH(QDate, end);
        QFETCH(QString, schedule);
        QFETCH(QString, remaining);
        QFETCH(QString, left);
        RecurringTransaction item = stored("Logement");
        item.frequency = frequency;
        // The day must follow the row's date; the stored 20 would no longer match a next run on
        // the 5th or the 15th.
        item.dayOfMonth = next.day();
        item.nextRun = QDateTime(next, QTime(0, 0));
        item.endDate =
            end.isValid() ? std::optional<QDateTime>(QDateTime(end, QTime(0, 0))) : std::nullopt;
        QCOMPARE(recurringScheduleLine(item), schedule);
        QCOMPARE(recurringRemainingLine(item), remaining);
        // The amount line is optional, and value_or() lets the table write its absence as an empty
        // text.
        QCOMPARE(recurringRemainingAmountLine(item).value_or(QString()), left);
        QCOMPARE(recurringAmountText(item), QString("- 12,50 €"));
        // The stored amount is unsigned; the sign on the card comes from the income flag alone.
        item.isIncome = true;
        QCOMPARE(recurringAmountText(item), QString("+ 12,50 €"));
    }

    // No account and an unknown account are told apart: the first gives no line at all, the second
    // a line saying it was not found. The last argument adds the bank's name, which changes
    // nothing for "Livret", whose bank name is empty.
    void accountLines() {
        const auto list = banks();
        QCOMPARE(recurringAccountLine(list, std::nullopt, true), std::nullopt);
        QCOMPARE(recurringAccountLine(list, QString("1"), true),
                 std::optional<QString>("Compte : Courant • Banque Verte"));
        QCOMPARE(recurringAccountLine(list, QString("1"), false),
                 std::optional<QString>("Compte : Courant"));
        QCOMPARE(recurringAccountLine(list, QString("2"), true),
                 std::optional<QString>("Compte : Livret"));
        QCOMPARE(recurringAccountLine(list, QString("77"), true),
                 std::optional<QString>("Compte bancaire non trouvé"));
        QCOMPARE(recurringAccountLine(list, QString("77"), false),
                 std::optional<QString>("Compte bancaire non trouvé"));
    }

    // Only an active item can be generated on demand, so a suspended one loses that entry as well
    // as getting "Réactiver" in place of "Suspendre".
    void menusFollowTheActivity() {
        auto labels = [](const RecurringTransaction& item) {
            QStringList list;
            for (const auto& entry : recurringMenu(item)) list << entry.label;
            return list;
        };
        RecurringTransaction item = stored("Logement");
        item.isActive = true;
        QCOMPARE(labels(item),
                 (QStringList{"Générer maintenant", "Suspendre", "Modifier", "Supprimer"}));
        item.isActive = false;
        QCOMPARE(labels(item), (QStringList{"Réactiver", "Modifier", "Supprimer"}));
    }
};

// A core application is enough, as the form and the list functions work without any widget.
QTEST_GUILESS_MAIN(TestRecurringForm)
#include "tst_recurring_form.moc"
