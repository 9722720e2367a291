// SPDX-License-Identifier: GPL-3.0-or-later
// Budgets read from the server's rows (the rows that cannot be shown dropped, the odd fields
// falling back), the month keys both ways, and the body sent for a budget.
#include "app/budget/budget_records.h"
#include "tests/support/money_text.h"

#include <QTest>

using namespace mivelo;

// Feeds server rows and month keys to the budget code and checks what comes back, in both
// directions. Each test slot is run once per row of its `_data` slot, and the row's columns are
// fetched by name. Rows are kept as raw JSON text and parsed inside the test, so field types such
// as a number or a text id reach the reader as the server would send them. The reading tests
// compare whole budgets or the ids that were kept, while the draft test compares the serialized
// text byte for byte. The metatype declarations let optional budgets and drafts travel as column
// values.
Q_DECLARE_METATYPE(std::optional<mivelo::Budget>)
Q_DECLARE_METATYPE(mivelo::BudgetDraft)

namespace mivelo {
// QCOMPARE finds this overload by argument-dependent lookup, so it has to sit in the budget's own
// namespace; without it a mismatch would be reported without the values.
inline char* toString(const Budget& b) {
    const QString text =
        QStringLiteral("{%1, %2, %3, %4, %5, %6..%7}")
            .arg(b.id, b.categoryId, b.category, formatMoney(b.amount),
                 b.rollover ? QStringLiteral("report") : QStringLiteral("sans report"),
                 monthKey(b.startMonth), b.endMonth ? monthKey(*b.endMonth) : QStringLiteral("…"));
    // The UTF-8 buffer is a temporary, so the text is copied to the heap; QTest releases the
    // returned pointer with delete[].
    return qstrdup(text.toUtf8().constData());
}
}  // namespace mivelo

namespace {
Budget budget(QString id, QString categoryId, QString category, Money amount, bool rollover,
              QDate start, std::optional<QDate> end = std::nullopt) {
    // Positional initialization: the order here must follow the order of the fields in Budget,
    // where id, category id and category are all strings and a swap would still compile.
    return Budget{
        std::move(id), std::move(categoryId), std::move(category), amount, rollover, start, end};
}
}  // namespace

class TestBudgetRecords : public QObject {
    Q_OBJECT

private slots:
    void fromJson_data() {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<std::optional<Budget>>("expected");
        const QDate jan(2027, 1, 1);
        // Shared by the rows that differ in their JSON but must all read as this same budget.
        const auto good = budget("7", "3", "Alimentation", 300_eur, false, jan);
        QTest::newRow("good row")
            << QByteArray(R"({"id":"7","category_id":"3","category":"Alimentation","amount":300.0,)"
                          R"("rollover":false,"start_month":"2027-01","end_month":null})")
            << std::optional(good);
        // Numeric ids 7 and 3 become the texts "7" and "3", and "2027-03" becomes the first day of
        // March.
        QTest::newRow("numeric ids, end month, rollover")
            << QByteArray(R"({"id":7,"category_id":3,"category":"Alimentation","amount":12.35,)"
                          R"("rollover":true,"start_month":"2027-01","end_month":"2027-03"})")
            << std::optional(
                   budget("7", "3", "Alimentation", 12.35_eur, true, jan, QDate(2027, 3, 1)));
        // The decimal comma is accepted in a text amount, so "300,00" equals 300.0; the absent
        // rollover and end month read as false and none.
        QTest::newRow("amount as text, comma")
            << QByteArray(R"({"id":"7","category_id":"3","category":"Alimentation",)"
                          R"("amount":"300,00","start_month":"2027-01"})")
            << std::optional(good);
        // A missing category name gives an empty text and does not drop the row.
        QTest::newRow("optional fields missing")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300,"start_month":"2027-01"})")
            << std::optional(budget("7", "3", "", 300_eur, false, jan));
        QTest::newRow("category under its other name, rollover as text")
            << QByteArray(R"({"id":"7","category_id":"3","category_name":"Loisirs","amount":5,)"
                          R"("rollover":"true","start_month":"2027-01"})")
            << std::optional(budget("7", "3", "Loisirs", 5_eur, true, jan));
        // A bad end month only loses the end, while a bad start month, further down, drops the
        // whole row.
        QTest::newRow("unreadable end month: runs on")
            << QByteArray(R"({"id":"7","category_id":"3","category":"Alimentation","amount":300,)"
                          R"("start_month":"2027-01","end_month":"mars"})")
            << std::optional(good);

        // A typed empty optional, because QTest checks the type of each streamed value against its
        // column and a bare nullopt would not match.
        const std::optional<Budget> none;
        QTest::newRow("not an object") << QByteArray(R"(["7","3"])") << none;
        QTest::newRow("no id") << QByteArray(
                                      R"({"category_id":"3","amount":300,"start_month":"2027-01"})")
                               << none;
        // An id made of spaces counts as no id.
        QTest::newRow("blank id")
            << QByteArray(R"({"id":"  ","category_id":"3","amount":300,"start_month":"2027-01"})")
            << none;
        QTest::newRow("id an object")
            << QByteArray(
                   R"({"id":{"v":7},"category_id":"3","amount":300,"start_month":"2027-01"})")
            << none;
        // Whole numbers are accepted as ids, fractions are not.
        QTest::newRow("id a fraction")
            << QByteArray(R"({"id":7.5,"category_id":"3","amount":300,"start_month":"2027-01"})")
            << none;
        QTest::newRow("no category id")
            << QByteArray(R"({"id":"7","category_id":null,"amount":300,"start_month":"2027-01"})")
            << none;
        QTest::newRow("category id a boolean")
            << QByteArray(R"({"id":"7","category_id":true,"amount":300,"start_month":"2027-01"})")
            << none;
        // The amount must be strictly positive, so zero drops the row just as -5 does.
        QTest::newRow("zero amount")
            << QByteArray(R"({"id":"7","category_id":"3","amount":0,"start_month":"2027-01"})")
            << none;
        QTest::newRow("negative amount")
            << QByteArray(R"({"id":"7","category_id":"3","amount":-5,"start_month":"2027-01"})")
            << none;
        QTest::newRow("garbage amount")
            << QByteArray(
                   R"({"id":"7","category_id":"3","amount":"beaucoup","start_month":"2027-01"})")
            << none;
        QTest::newRow("no start month")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300})") << none;
        // Only the exact year-month form is read; a full date is not cut down to its month.
        QTest::newRow("start month a date")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300,"start_month":"2027-01-01"})")
            << none;
        QTest::newRow("start month one digit")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300,"start_month":"2027-1"})")
            << none;
        QTest::newRow("start month 13")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300,"start_month":"2027-13"})")
            << none;
        // Unlike ids, a month given as a number is not turned into text first.
        QTest::newRow("start month a number")
            << QByteArray(R"({"id":"7","category_id":"3","amount":300,"start_month":202701})")
            << none;
    }
    void fromJson() {
        QFETCH(QByteArray, row);
        QFETCH(std::optional<Budget>, expected);
        const std::optional<Budget> read = Budget::fromJson(Json::parse(row.toStdString()));
        // Presence is compared first: a failed QCOMPARE leaves the function, so the next line
        // never dereferences an empty result.
        QCOMPARE(read.has_value(), expected.has_value());
        if (expected) QCOMPARE(*read, *expected);
    }

    void listKeepsTheReadableRowsInOrder() {
        // The zero amount and the bare text are dropped. The kept rows are February then January,
        // ids 2 then 1, so sorting by either month or id would show up as a failure.
        const Json rows = Json::parse(R"([
            {"id":"2","category_id":"5","amount":10,"start_month":"2027-02"},
            {"id":"3","category_id":"5","amount":0,"start_month":"2027-03"},
            "texte",
            {"id":"1","category_id":"4","amount":20,"start_month":"2027-01"}])");
        const std::vector<Budget> budgets =
            budgetsFromList(std::vector<Json>(rows.begin(), rows.end()));
        // Checked before the indexing below, which would be out of range on a shorter list.
        QCOMPARE(budgets.size(), size_t(2));
        QCOMPARE(budgets[0].id, QString("2"));
        QCOMPARE(budgets[1].id, QString("1"));
    }

    void monthKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDate>("month");  // invalid: not a month key
        QTest::newRow("march") << "2027-03" << QDate(2027, 3, 1);
        QTest::newRow("december") << "2026-12" << QDate(2026, 12, 1);
        QTest::newRow("year 1") << "0001-01" << QDate(1, 1, 1);
        // QDate has no year 0, so this key gives an invalid date although its shape is right.
        QTest::newRow("year 0") << "0000-05" << QDate();
        QTest::newRow("month 0") << "2027-00" << QDate();
        QTest::newRow("month 13") << "2027-13" << QDate();
        QTest::newRow("one-digit month") << "2027-3" << QDate();
        QTest::newRow("with a day") << "2027-03-01" << QDate();
        QTest::newRow("slash") << "2027/03" << QDate();
        QTest::newRow("spaces") << " 2027-03" << QDate();
        // Seven characters long, and QString::toInt would accept "+027" as 27, so length and
        // conversion alone do not rule it out.
        QTest::newRow("sign") << "+027-03" << QDate();
        // QChar::isDigit is true for these full-width digits; only ASCII digits may pass.
        QTest::newRow("other digits") << "２０２７-03" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void monthKeys() {
        QFETCH(QString, key);
        QFETCH(QDate, month);
        QCOMPARE(monthFromKey(key), month);
        if (month.isValid()) {
            QCOMPARE(monthKey(month), key);
            // For March this is 1 March plus 30 days, so 31 March must give "2027-03" too.
            QCOMPARE(monthKey(month.addDays(month.daysInMonth() - 1)), key);  // any day of it
        }
    }

    void coversItsMonthsOnly_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("bounded");  // covered by the one ending in March
        QTest::addColumn<bool>("open");     // covered by the one running on
        QTest::newRow("december before") << QDate(2026, 12, 31) << false << false;
        QTest::newRow("first month, last day") << QDate(2027, 1, 31) << true << true;
        QTest::newRow("middle") << QDate(2027, 2, 14) << true << true;
        // The end month is inclusive up to its last day, although the budget stores it as 1 March.
        QTest::newRow("last month") << QDate(2027, 3, 31) << true << true;
        QTest::newRow("month after") << QDate(2027, 4, 1) << false << true;
        QTest::newRow("years on") << QDate(2031, 6, 1) << false << true;
        // An invalid date is covered by neither budget, not even the one without an end.
        QTest::newRow("no day") << QDate() << false << false;
    }
    void coversItsMonthsOnly() {
        QFETCH(QDate, day);
        QFETCH(bool, bounded);
        QFETCH(bool, open);
        const QDate jan(2027, 1, 1);
        QCOMPARE(budget("1", "3", "A", 1_eur, false, jan, QDate(2027, 3, 1)).covers(day), bounded);
        QCOMPARE(budget("1", "3", "A", 1_eur, false, jan).covers(day), open);
    }

    void draftBody_data() {
        QTest::addColumn<BudgetDraft>("draft");
        QTest::addColumn<QByteArray>("body");
        // A budget without an end sends an explicit null, and the whole amount is written as
        // 300.0.
        QTest::newRow("runs on") << BudgetDraft{"3", 300_eur, false, QDate(2027, 1, 1),
                                                std::nullopt}
                                 << QByteArray(
                                        R"({"category_id":"3","amount":300.0,"rollover":false,)"
                                        R"("start_month":"2027-01","end_month":null})");
        // The days are dropped from both dates: 15 March becomes "2027-03" and 30 November becomes
        // "2027-11".
        QTest::newRow("ends, carries, cents")
            << BudgetDraft{"12", 12.35_eur, true, QDate(2027, 3, 15), QDate(2027, 11, 30)}
            << QByteArray(R"({"category_id":"12","amount":12.35,"rollover":true,)"
                          R"("start_month":"2027-03","end_month":"2027-11"})");
    }
    void draftBody() {
        QFETCH(BudgetDraft, draft);
        QFETCH(QByteArray, body);
        // Comparing the dumped text also fixes the order of the keys and the way amounts are
        // written, which comparing parsed objects would not.
        QCOMPARE(QByteArray::fromStdString(draft.toJson().dump()), body);
    }
};

// Needs no display: the guiless main creates a QCoreApplication, enough for code that only handles
// values.
QTEST_GUILESS_MAIN(TestBudgetRecords)
#include "tst_budget_records.moc"
