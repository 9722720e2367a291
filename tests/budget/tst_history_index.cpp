// SPDX-License-Identifier: GPL-3.0-or-later
// The index behind the search over every month and an account's register, without a screen: the
// lower-casing against QString::toLower, the matching against the month page's passesFilters on
// lines with accents, a query typed further narrowing the previous results, the order and the
// grouping by month with their totals, and the running balance of a register.
#include "app/budget/history_index.h"
#include "app/budget/month_figures.h"
#include "tests/support/money_text.h"

#include <QSet>
#include <QTest>

using namespace mivelo;

namespace {

// One transaction in the few fields these tests care about. The amount is written without a sign
// and income tells which way it goes. An empty id gets a number from listOf, and an invalid day
// makes an undated line.
struct Line {
    QString title;
    QString category;
    Money amount;
    bool income = false;
    QDate day;
    // The account runningBalance asks the register for, so a line belongs to it unless a case says
    // otherwise. An empty string makes listOf leave the transaction without an account at all.
    QString account = QStringLiteral("b1");
    QString id = {};
};

TransactionList listOf(const QList<Line>& lines) {
    std::vector<Transaction> records;
    int n = 0;
    for (const Line& l : lines) {
        Transaction t;
        // The counter moves on only for lines without an id of their own, so the numbers made here
        // run 1, 2, 3 with no gaps.
        t.id = l.id.isEmpty() ? QString::number(++n) : l.id;
        t.title = l.title;
        t.category = l.category;
        t.amount = l.amount;
        t.isIncome = l.income;
        t.transactionDate = l.day.isValid() ? QDateTime(l.day, QTime(0, 0)) : QDateTime();
        if (!l.account.isEmpty()) t.bankAccountId = l.account;
        records.push_back(std::move(t));
    }
    return TransactionList(records);
}

// Titles and categories with accents in both cases, ß, a dotted capital I, a Kelvin sign and a
// title that ends where its category could seem to go on.
QList<Line> accentedLines() {
    // One day for all the lines keeps dates out of the matching tests: what is found depends on
    // the title and the category alone.
    const QDate d(2025, 3, 10);
    return {
        {"Électricité de mars", "Logement", 61.2_eur, false, d},
        {"ÉCOLE de musique", "Loisirs", 40_eur, false, d},
        {"café crème", "Alimentation", 3.5_eur, false, d},
        {"CAFÉ DES ARTS", "Sorties", 12_eur, false, d},
        {"Straße 12", "Transport", 2_eur, false, d},
        {"Garage Renée", "Transport", 80_eur, false, d},
        {"İstanbul voyage", "Vacances", 450_eur, false, d},
        {"Four 2 \u212A", "Maison", 150_eur, false, d},  // Kelvin sign
        {"Pain", "Boulangerie", 1.2_eur, false, d},
        {"Salaire", "Revenus", 2100_eur, true, d},
        {"Œuvre d’art", "Déco", 99_eur, false, d},
        {"ÇA VA", "Autre", 1_eur, false, d},
        {"Virement vers Léa", "Virement", 50_eur, false, d},
    };
}

// Entries are numbered in the index's own order, which can differ from the list's, so each goes
// through index.position before the list is read. The set drops order and merges equal titles, so
// it suits fixtures whose titles all differ.
QSet<QString> titlesOf(const TransactionList& list, const HistoryIndex& index,
                       const std::vector<uint32_t>& entries) {
    QSet<QString> titles;
    for (uint32_t e : entries) titles.insert(list[index.position(e)].title);
    return titles;
}

// What the month page lets through for that search.
QSet<QString> monthPageTitles(const QList<Line>& lines, const QString& query) {
    // The other filters keep their defaults, so the search text alone decides. The query is
    // trimmed here because passesFilters gets it as it stands in the filters, while HistorySearch
    // is handed the raw text.
    MonthFilters filters;
    filters.search = query.trimmed();
    QSet<QString> titles;
    for (const Transaction& t : listOf(lines).toVector())
        if (passesFilters(t, filters)) titles.insert(t.title);
    return titles;
}

QStringList entryTitles(const TransactionList& list, const HistoryIndex& index) {
    QStringList titles;
    for (size_t e = 0; e < index.size(); ++e) titles << list[index.position(e)].title;
    return titles;
}

}  // namespace

// The tests share no members: each builds its own list and index, so any of them can run alone. A
// slot ending in _data fills the table its namesake then runs through, one row at a time.
class TestHistoryIndex : public QObject {
    Q_OBJECT

private slots:
    // Every character of the basic plane, and some beyond, between ASCII letters: the bytes the
    // index keeps are QString::toLower's, whichever way they were made.
    void foldingIsQtLowerCase() {
        QStringList mismatches;
        // Folds the UTF-8 bytes with appendSearchFolded and holds the result against two
        // references, searchFolded and Qt's own lower-casing. Mismatches are gathered rather than
        // failing at once, so that one run shows how far a wrong range reaches.
        const auto check = [&](const QString& text) {
            const QByteArray utf8 = text.toUtf8();
            std::string folded;
            appendSearchFolded(folded, std::string_view(utf8.constData(), size_t(utf8.size())));
            if (folded != searchFolded(text) ||
                QByteArray::fromStdString(folded) != text.toLower().toUtf8())
                mismatches << text;
        };
        for (char32_t c = 1; c < 0x10000; ++c) {
            // Surrogates are halves of a pair and no characters alone, so they have no UTF-8 form
            // to compare. That leaves 65535 - 2048 = 63487 characters to check.
            if (c >= 0xD800 && c < 0xE000) continue;
            // Capitals stand on both sides of the character, so the test also shows that folding
            // goes on correctly after a character of several bytes.
            check(QStringLiteral("Ab") + QString::fromUcs4(&c, 1) + QStringLiteral("Cd"));
        }
        // These take two UTF-16 units and four UTF-8 bytes each. The first two are capitals with a
        // small form beyond the basic plane, the third has no case and must come through
        // unchanged.
        for (char32_t c : {U'\U00010400', U'\U0001E900', U'\U0001F600'})
            check(QStringLiteral("X") + QString::fromUcs4(&c, 1));
        for (const char* text : {"ÀÉÎÕÜ×÷Þßÿ", "Straße", "İstanbul", "ÉCOLE ÇA", "\xc3\x97\xc3\x9e",
                                 "é\xe2\x84\xaa", "ŒUVRE", "ΣΟΦΙΑ"})
            check(QString::fromUtf8(text));
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 20).join(" | ")));
    }

    void matchesAsTheMonthPage_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("any case, ASCII") << "SALAIRE" << QStringList{"Salaire"};
        QTest::newRow("capital É typed small")
            << "électricité" << QStringList{"Électricité de mars"};
        QTest::newRow("small é typed capital")
            << "CAFÉ" << QStringList{"café crème", "CAFÉ DES ARTS"};
        // Folding changes case and leaves accents alone, so "cafe" finds neither of the two cafés.
        QTest::newRow("e is not é") << "cafe" << QStringList{};
        QTest::newRow("É in the title, é typed") << "école" << QStringList{"ÉCOLE de musique"};
        QTest::newRow("Ç typed small") << "ça va" << QStringList{"ÇA VA"};
        // The title folds to "straße 12", with its ß, which does not hold "strasse".
        QTest::newRow("ß kept, ss no match") << "strasse" << QStringList{};
        QTest::newRow("ß matches ß") << "STRAßE" << QStringList{"Straße 12"};
        QTest::newRow("Œ lower-cased") << "œuvre" << QStringList{"Œuvre d’art"};
        QTest::newRow("a category") << "alim" << QStringList{"café crème"};
        QTest::newRow("a category with an accent") << "DÉCO" << QStringList{"Œuvre d’art"};
        // Both lines come by their category, Transport: the title "straße 12" holds "tra" but not
        // "tran".
        QTest::newRow("title or category") << "tran" << QStringList{"Straße 12", "Garage Renée"};
        // The line is Pain in Boulangerie. Were the two texts searched as one run,
        // "painboulangerie" would match.
        QTest::newRow("never across title and category") << "painboul" << QStringList{};
        QTest::newRow("trimmed") << "  pain " << QStringList{"Pain"};
        // Lower-casing turns the Kelvin sign, three bytes in UTF-8, into a plain one-byte k, so
        // the folded title is shorter than the one written.
        QTest::newRow("Kelvin sign is k") << "four 2 k" << QStringList{"Four 2 \u212A"};
        QTest::newRow("dotted capital I") << "İSTANBUL" << QStringList{"İstanbul voyage"};
        QTest::newRow("a transfer's other side") << "léa" << QStringList{"Virement vers Léa"};
    }
    void matchesAsTheMonthPage() {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        const QList<Line> lines = accentedLines();
        const TransactionList list = listOf(lines);
        const HistoryIndex index = HistoryIndex::ofEveryLine(list);
        HistorySearch search(&index);
        const QSet<QString> found = titlesOf(list, index, search.search(query));
        // Two checks on purpose: the titles written by hand would catch the index and the month
        // page being wrong in the same way, and the month page's own answer would catch a table
        // that no longer follows it.
        QCOMPARE(found, QSet<QString>(titles.begin(), titles.end()));
        QCOMPARE(found, monthPageTitles(lines, query));
    }

    // Every piece of one to three characters of the fixture's texts, as written, in capitals and in
    // small letters, finds what the month page finds.
    void everyPieceAsTheMonthPage() {
        const QList<Line> lines = accentedLines();
        const TransactionList list = listOf(lines);
        const HistoryIndex index = HistoryIndex::ofEveryLine(list);
        QSet<QString> queries;
        for (const Line& l : lines)
            for (const QString& text : {l.title, l.category})
                for (int size = 1; size <= 3; ++size)
                    for (int at = 0; at + size <= text.size(); ++at) {
                        // Cut by UTF-16 unit, which is safe for this fixture since each of its
                        // characters takes one unit. A piece can be a lone space: trimmed, it is
                        // an empty query and both sides must then let all lines through.
                        const QString piece = text.mid(at, size);
                        queries << piece << piece.toUpper() << piece.toLower();
                    }
        QStringList wrong;
        for (const QString& query : queries) {
            // A new search for each query, so no result comes from narrowing an earlier one;
            // typedFurtherNarrows covers that.
            HistorySearch search(&index);
            if (titlesOf(list, index, search.search(query)) != monthPageTitles(lines, query))
                wrong << query;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(" | ")));
        // Guards the test itself: with few or no queries the comparison above would pass without
        // having shown anything.
        QVERIFY(queries.size() > 300);
    }

    // A character added at either end searches the previous results only, and finds what a fresh
    // search finds; a query that does not hold the previous one, or none, searches everything.
    void typedFurtherNarrows() {
        QList<Line> lines = accentedLines();
        for (int i = 0; i < 40; ++i)
            lines.append({QStringLiteral("Courses %1").arg(i), "Alimentation", 10_eur, false,
                          QDate(2025, 1 + i % 12, 1 + i % 28)});
        const TransactionList list = listOf(lines);
        const HistoryIndex index = HistoryIndex::ofEveryLine(list);
        HistorySearch search(&index);

        // 46 of the 53 lines hold a c: the 40 added ones and six of the accented ones. The first
        // search has nothing to narrow, so it looks at the whole index.
        const size_t broad = search.search(u"c").size();
        QCOMPARE(search.examined(), index.size());
        // What a step may look at: the lines found just before, the whole index, or no line at all
        // when the trimmed query is the one already answered.
        enum Looked { Previous, Everything, Nothing };
        struct Step {
            const char16_t* query;
            Looked looked;
        };
        size_t before = broad;
        // "ourses" does not hold "cour", so it starts afresh and finds 40 lines. "courses 1" holds
        // "ourses" and looks at those 40, finding 11 (1 and 10 to 19), and "courses 12" looks at
        // those 11. With blanks around it the query is the same once trimmed, so nothing is
        // examined. "rses 12" is shorter than the query before it and starts afresh.
        for (const Step& step :
             {Step{u"co", Previous}, Step{u"cou", Previous}, Step{u"Cour", Previous},
              Step{u"ourses", Everything}, Step{u"courses 1", Previous},
              Step{u"courses 12", Previous}, Step{u" courses 12 ", Nothing},
              Step{u"rses 12", Everything}, Step{u"", Everything}}) {
            const QString query = QString::fromUtf16(step.query);
            const std::vector<uint32_t> found = search.search(query);
            // index.matching goes without any earlier result and so serves as the reference. It
            // takes a query already trimmed and folded, which HistorySearch does by itself.
            QCOMPARE(found, index.matching(searchFolded(query.trimmed())));
            const size_t examined = step.looked == Previous     ? before
                                    : step.looked == Everything ? index.size()
                                                                : 0;
            QVERIFY2(search.examined() == examined, qPrintable(query));
            // Updated after the check, since the next step's expected count is the number of lines
            // this one found.
            before = found.size();
        }
        // Cleared: every line, in order.
        QCOMPARE(search.results().size(), index.size());
        QVERIFY(std::is_sorted(search.results().begin(), search.results().end()));
        // The narrowing shows only if the first query leaves some lines out and yet keeps more
        // than the 40 added ones.
        QVERIFY(broad > 40 && broad < index.size());
    }

    // Newest day first, a day's lines in list order, the undated ones last; one header per month
    // with its lines' total, moves between own accounts listed but not counted.
    void groupedByMonthNewestFirst() {
        const QList<Line> lines{
            {"Loyer", "Logement", 700_eur, false, QDate(2025, 2, 3)},
            {"Prime", "Revenus", 300_eur, true, QDate(2025, 3, 28)},
            {"Sans date", "Autre", 5_eur, false, QDate()},
            {"Vers épargne", "Transfert bancaire", 200_eur, false, QDate(2025, 3, 20)},
            {"Pain", "Alimentation", 1.2_eur, false, QDate(2025, 3, 28)},
            {"De courant", "Transfert bancaire", 50_eur, true, QDate(2025, 1, 8)},
            {"Vers courant", "Transfert bancaire", 50_eur, false, QDate(2025, 1, 8)},
            {"Salaire", "Revenus", 2100_eur, true, QDate(2025, 2, 1)},
        };
        const TransactionList list = listOf(lines);
        const HistoryIndex index = HistoryIndex::ofEveryLine(list);
        QCOMPARE(entryTitles(list, index),
                 (QStringList{"Prime", "Pain", "Vers épargne", "Loyer", "Salaire", "De courant",
                              "Vers courant", "Sans date"}));
        const std::vector<uint32_t> all = index.matching("");
        const HistoryRows rows = groupByMonth(index, all, HistoryTotals::LeaveOutBankTransfers);
        // A row of zero or more is an entry of the index; a negative one is a header, -1 for group
        // 0, -2 for group 1 and so on, shifted by one because 0 is already an entry. Eight lines
        // and four headers make twelve rows.
        QCOMPARE(rows.rows, (std::vector<int32_t>{-1, 0, 1, 2, -2, 3, 4, -3, 5, 6, -4, 7}));
        QCOMPARE(rows.lineCount(), size_t(8));
        // March is 300 - 1.20 = 298.80, the 200 moved to savings left out although its line counts
        // among the three. February is 2100 - 700 = 1400. The undated group comes last with its
        // own key.
        const std::vector<HistoryGroup> expected{
            {monthKeyOfDay(QDate(2025, 3, 1).toJulianDay()), 298.8_eur, 3},
            {monthKeyOfDay(QDate(2025, 2, 1).toJulianDay()), 1400_eur, 2},
            {monthKeyOfDay(QDate(2025, 1, 1).toJulianDay()), Money(), 2},  // only transfers
            {kNoMonth, -5_eur, 1},
        };
        QCOMPARE(rows.groups, expected);
        QCOMPARE(monthOfKey(rows.groups[0].month), QDate(2025, 3, 1));
        QCOMPARE(monthOfKey(kNoMonth), QDate());

        // Counting every line, as an account's balance does.
        const HistoryRows moved = groupByMonth(index, all, HistoryTotals::EveryLine);
        // March now takes in the move: 298.80 - 200 = 98.80. January stays at zero either way,
        // since its two moves of 50 cancel out.
        QCOMPARE(moved.groups[0].total, 98.8_eur);
        QCOMPARE(moved.groups[2].total, Money());

        // What a search leaves: its months only, totals of what it found.
        HistorySearch search(&index);
        const HistoryRows found =
            groupByMonth(index, search.search(u"vers"), HistoryTotals::LeaveOutBankTransfers);
        // The rows keep the entry numbers of the whole index, 2 and 6, while the headers are
        // numbered afresh over the groups that remain. Both lines are moves between accounts,
        // hence a total of zero.
        QCOMPARE(found.rows, (std::vector<int32_t>{-1, 2, -2, 6}));
        QCOMPARE(found.groups[0].total, Money());
        QCOMPARE(found.groups[1].lines, 1u);
        QCOMPARE(groupByMonth(index, {}, HistoryTotals::EveryLine).rows.size(), size_t(0));
    }

    void runningBalance_data() {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<Money>("opening");
        QTest::addColumn<QStringList>("titles");     // newest first
        QTest::addColumn<QList<Money>>("balances");  // after each

        // The same day runningBalance passes as the register's last one: a line dated that day
        // counts, one dated the next day does not.
        const QDate today(2025, 3, 15);
        // Balances build up from the oldest line but are listed newest first: 100 + 1000 = 1100
        // after the salary, then 1100 - 30 = 1070 after the shopping.
        QTest::newRow("opening balance, oldest first")
            << QList<Line>{{"Courses", "Alimentation", 30_eur, false, QDate(2025, 3, 2)},
                           {"Salaire", "Revenus", 1000_eur, true, QDate(2025, 2, 28)}}
            << 100_eur << QStringList{"Courses", "Salaire"} << QList<Money>{1070_eur, 1100_eur};
        // The server lists a day's newest line first: the day's last line carried out is its first.
        QTest::newRow("same day in a stable order")
            << QList<Line>{{"Troisième", "Autre", 3_eur, false, QDate(2025, 3, 5)},
                           {"Deuxième", "Autre", 2_eur, false, QDate(2025, 3, 5)},
                           {"Première", "Revenus", 10_eur, true, QDate(2025, 3, 5)},
                           {"Veille", "Autre", 1_eur, false, QDate(2025, 3, 4)}}
            << Money() << QStringList{"Troisième", "Deuxième", "Première", "Veille"}
            << QList<Money>{4_eur, 7_eur, 9_eur, -1_eur};
        QTest::newRow("other accounts and none left out")
            << QList<Line>{{"Ailleurs", "Autre", 500_eur, false, QDate(2025, 3, 6), "b2"},
                           {"Ici", "Autre", 20_eur, false, QDate(2025, 3, 5)},
                           {"Sans compte", "Autre", 7_eur, false, QDate(2025, 3, 4), ""}}
            << 50_eur << QStringList{"Ici"} << QList<Money>{30_eur};
        QTest::newRow("moves between own accounts count, later lines wait")
            << QList<Line>{{"Demain", "Autre", 9_eur, false, QDate(2025, 3, 16)},
                           {"Vers épargne", "Transfert bancaire", 200_eur, false, today},
                           {"Sans date", "Autre", 4_eur, false, QDate()}}
            << 1000_eur << QStringList{"Vers épargne"} << QList<Money>{800_eur};
        // By date, whatever the list's order: 10 after January, 10 - 2 = 8 after February, 8 - 1 =
        // 7 after March.
        QTest::newRow("a list out of order")
            << QList<Line>{{"Mars", "Autre", 1_eur, false, QDate(2025, 3, 1)},
                           {"Janvier", "Revenus", 10_eur, true, QDate(2025, 1, 1)},
                           {"Février", "Autre", 2_eur, false, QDate(2025, 2, 1)}}
            << Money() << QStringList{"Mars", "Février", "Janvier"}
            << QList<Money>{7_eur, 8_eur, 10_eur};
    }
    void runningBalance() {
        QFETCH(QList<Line>, lines);
        QFETCH(Money, opening);
        QFETCH(QStringList, titles);
        QFETCH(QList<Money>, balances);
        const TransactionList list = listOf(lines);
        const HistoryIndex index = HistoryIndex::ofAccount(
            list, QStringLiteral("b1"), QDate(2025, 3, 15).toJulianDay(), opening);
        QVERIFY(index.hasBalances());
        QCOMPARE(entryTitles(list, index), titles);
        QList<Money> after;
        for (size_t e = 0; e < index.size(); ++e) after << index.balanceAfter(e);
        QCOMPARE(after, balances);
        // A search leaves each line's balance as the register has it.
        HistorySearch search(&index);
        // The first title of each case matches that one line only, so each entry found must carry
        // the first balance. Searching hands back the register's own entry numbers, and the
        // balance is read by that number rather than summed over the results.
        for (uint32_t e : search.search(titles.value(0)))
            QCOMPARE(index.balanceAfter(e), balances[0]);
    }

    void entriesOfADay() {
        const TransactionList list = listOf({{"A", "Autre", 1_eur, false, QDate(2025, 3, 5)},
                                             {"B", "Autre", 1_eur, false, QDate(2025, 3, 4)},
                                             {"C", "Autre", 1_eur, false, QDate(2025, 3, 4)},
                                             {"D", "Autre", 1_eur, false, QDate()}});
        const HistoryIndex index = HistoryIndex::ofEveryLine(list);
        using Range = std::pair<size_t, size_t>;
        // Ranges are half-open: B and C are entries 1 and 2, hence (1, 3). The undated line is
        // found under kNoDay at the end, and a day without lines gives an empty range, both ends
        // equal.
        QCOMPARE(index.entriesOnDay(QDate(2025, 3, 4).toJulianDay()), Range(1, 3));
        QCOMPARE(index.entriesOnDay(QDate(2025, 3, 5).toJulianDay()), Range(0, 1));
        QCOMPARE(index.entriesOnDay(TransactionList::kNoDay), Range(3, 4));
        QCOMPARE(index.entriesOnDay(QDate(2025, 3, 6).toJulianDay()), Range(0, 0));
    }
};

QTEST_GUILESS_MAIN(TestHistoryIndex)
#include "tst_history_index.moc"
