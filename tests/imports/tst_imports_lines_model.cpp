// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's lines model: ticks start from each status, counts and sums follow every tick, the
// category edited in place, and the choices sent with the import hold only what departs from the
// server's defaults.
#include "app/imports/import_lines_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace mivelo;

namespace {

// The date follows from the row: 1 February plus that many days, so row 5 falls on 6 February
// 2026, the "06/02/2026" that texts() expects. Amounts carry no sign; the direction is in isIncome
// alone.
PreviewLine line(int row, LineStatus status, qint64 cents, bool income, QString title,
                 QString category, int statement = 0) {
    PreviewLine l;
    l.statement = statement;
    l.row = row;
    l.date = QDate(2026, 2, 1).addDays(row);
    l.amount = Money::fromCents(cents);
    l.isIncome = income;
    l.title = std::move(title);
    l.category = std::move(category);
    l.status = status;
    return l;
}

// One line of each status, and a second new one that is an income.
std::vector<PreviewLine> mixedLines() {
    // Rows run from 5 to 10 while the model's indexes run from 0 to 5, so mistaking one for the
    // other shows up in the choices. No two amounts are equal, which helps trace a wrong sum to
    // its line.
    std::vector<PreviewLine> lines{
        line(5, LineStatus::New, 1250, false, "CARTE BOULANGERIE", "Alimentation"),
        line(6, LineStatus::New, 10000, true, "VIR REMBOURSEMENT", "Revenus"),
        line(7, LineStatus::Duplicate, 320, false, "CARTE TRAM", "Transport"),
        line(8, LineStatus::ProbableDuplicate, 700, false, "CARTE PHARMA", "Autre"),
        line(9, LineStatus::Recurring, 80000, false, "PRLV LOYER", "Logement"),
        line(10, LineStatus::Transfer, 5000, true, "VIR LIVRET", "Transfert bancaire"),
    };
    // Index 4 is the recurring line. Its match, 345, is the key to which init() gives the title
    // "Loyer", quoted later in the tooltip.
    lines[4].matchesTransactionId = QString("345");
    return lines;
}

}  // namespace

// Qt Test runs every function on one object, so the model outlives each test along with its ticks
// and categories. init() loads fresh lines before each function and each data row.
class TestImportLinesModel : public QObject {
    Q_OBJECT
    ImportLinesModel model;

    // Reads the box through the check role, as a view would, so the ticks compared are the ones
    // shown.
    Qt::CheckState tick(int row) const {
        return model.index(row, ImportLinesModel::StatusColumn)
            .data(Qt::CheckStateRole)
            .value<Qt::CheckState>();
    }

private slots:
    void init() {
        // This list holds neither « Autre » nor « Revenus » nor « Transfert bancaire »: where
        // categoryChoices() offers them, they come from the model or from the line itself.
        model.setCategories({"Alimentation", "Logement", "Transport", "Abonnement", "Loisirs"});
        model.setMatchedTitles({{"345", "Loyer"}});
        model.setLines(mixedLines());
    }

    void onlyNewLinesStartTicked() {
        QCOMPARE(model.rowCount(), 6);
        const Qt::CheckState expected[] = {Qt::Checked,   Qt::Checked,   Qt::Unchecked,
                                           Qt::Unchecked, Qt::Unchecked, Qt::Unchecked};
        for (int row = 0; row < 6; ++row) QCOMPARE(tick(row), expected[row]);
        QCOMPARE(model.includedCount(), 2);
        // Sums take in ticked lines alone: the transfer's 5000 of income stays out, as do the
        // expenses of 320, 700 and 80000.
        QCOMPARE(model.includedIncome(), Money::fromCents(10000));
        QCOMPARE(model.includedExpense(), Money::fromCents(1250));
        QVERIFY(model.choices().empty());  // the defaults need no word to the server
        for (LineStatus s : {LineStatus::New, LineStatus::Duplicate, LineStatus::ProbableDuplicate,
                             LineStatus::Recurring, LineStatus::Transfer})
            QCOMPARE(model.countWithStatus(s), s == LineStatus::New ? 2 : 1);
    }

    // Ticking through the view's own role, as a click on the box does, moves the figures and the
    // choices together; each change is announced once.
    void ticksMoveCountsSumsAndChoices_data() {
        QTest::addColumn<QList<int>>("toggled");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("income");
        QTest::addColumn<qint64>("expense");
        QTest::addColumn<QList<int>>("chosenRows");
        QTest::addColumn<QList<bool>>("included");
        // Qt Test checks a value's type against its column, so a bare 10000, an int, would not fit
        // the qint64 columns. Ticking index 2 adds 320 to the 1250 already counted, hence 1570.
        QTest::newRow("a duplicate ticked") << QList<int>{2} << 3 << qint64(10000) << qint64(1570)
                                            << QList<int>{7} << QList<bool>{true};
        QTest::newRow("a new line unticked") << QList<int>{0} << 1 << qint64(10000) << qint64(0)
                                             << QList<int>{5} << QList<bool>{false};
        // Toggled twice, index 3 is back at its starting tick and leaves no choice: choices
        // compare the line with its default and do not record which lines were touched.
        QTest::newRow("ticked and unticked again") << QList<int>{3, 3} << 2 << qint64(10000)
                                                   << qint64(1250) << QList<int>{} << QList<bool>{};
        // The two new lines go out and the four others come in: income is the transfer's 5000,
        // expense is 320 + 700 + 80000 = 81020. All six lines now depart from their defaults.
        QTest::newRow("everything swapped")
            << QList<int>{0, 1, 2, 3, 4, 5} << 4 << qint64(5000) << qint64(81020)
            << QList<int>{5, 6, 7, 8, 9, 10} << QList<bool>{false, false, true, true, true, true};
    }
    void ticksMoveCountsSumsAndChoices() {
        QFETCH(QList<int>, toggled);
        QFETCH(int, count);
        QFETCH(qint64, income);
        QFETCH(qint64, expense);
        QFETCH(QList<int>, chosenRows);
        QFETCH(QList<bool>, included);
        // The spy is created after init() has loaded the lines, so it counts the toggles alone.
        QSignalSpy changes(&model, &ImportLinesModel::inclusionChanged);
        for (int row : toggled) {
            const QModelIndex box = model.index(row, ImportLinesModel::StatusColumn);
            // The next state comes from the present tick on each turn, which lets {3, 3} tick and
            // then untick.
            const Qt::CheckState next = tick(row) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
            QVERIFY(model.setData(box, next, Qt::CheckStateRole));
        }
        QCOMPARE(changes.count(), toggled.size());
        QCOMPARE(model.includedCount(), count);
        QCOMPARE(model.includedIncome().cents(), income);
        QCOMPARE(model.includedExpense().cents(), expense);
        const std::vector<LineChoice> choices = model.choices();
        // A failed QCOMPARE leaves the function, so comparing the sizes first keeps the loop from
        // indexing past the expected lists.
        QCOMPARE(int(choices.size()), chosenRows.size());
        for (size_t i = 0; i < choices.size(); ++i) {
            QCOMPARE(choices[i].row, chosenRows[int(i)]);
            QCOMPARE(choices[i].include, included[int(i)]);
            // A tick alone sends no category: the field stays absent and does not repeat the
            // server's proposal.
            QCOMPARE(choices[i].category, std::nullopt);
        }
    }

    void setAllIncludedTicksEveryLine() {
        model.setAllIncluded(true);
        QCOMPARE(model.includedCount(), 6);
        // With every line ticked, income is 10000 + 5000 and expense is 1250 + 320 + 700 + 80000 =
        // 82270.
        QCOMPARE(model.includedIncome().cents(), qint64(15000));
        QCOMPARE(model.includedExpense().cents(), qint64(82270));
        model.setAllIncluded(false);
        QCOMPARE(model.includedCount(), 0);
        QCOMPARE(model.includedIncome(), Money());
        QCOMPARE(model.includedExpense(), Money());
        QCOMPARE(model.choices().size(), size_t(2));  // the two new lines left out
    }

    // A category chosen in place goes with the line while it is imported, and only then.
    void categoryEdits() {
        // This index is kept through the edits below, so setData() must not reset the model, which
        // would leave it stale.
        const QModelIndex category = model.index(0, ImportLinesModel::CategoryColumn);
        QVERIFY(model.flags(category) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(0, ImportLinesModel::LabelColumn)) & Qt::ItemIsEditable));
        QVERIFY(model.flags(model.index(0, ImportLinesModel::StatusColumn)) &
                Qt::ItemIsUserCheckable);

        QVERIFY(model.setData(category, "Loisirs", Qt::EditRole));
        QCOMPARE(category.data(Qt::DisplayRole).toString(), "Loisirs");
        std::vector<LineChoice> choices = model.choices();
        QCOMPARE(choices.size(), size_t(1));
        QCOMPARE(choices[0].row, 5);
        QVERIFY(choices[0].include);
        QCOMPARE(choices[0].category, std::optional<QString>("Loisirs"));

        // Back to the proposed category: nothing to tell any more.
        QVERIFY(model.setData(category, "Alimentation", Qt::EditRole));
        QVERIFY(model.choices().empty());
        // A category made of spaces counts as empty and is refused: setData() returns false.
        QVERIFY(!model.setData(category, "  ", Qt::EditRole));

        // On a line left out, the category waits until the line is ticked.
        model.setCategory(2, "Loisirs");
        QVERIFY(model.choices().empty());
        model.setIncluded(2, true);
        choices = model.choices();
        QCOMPARE(choices.size(), size_t(1));
        QCOMPARE(choices[0].row, 7);
        QCOMPARE(choices[0].category, std::optional<QString>("Loisirs"));
    }

    void categoryChoicesOfferWhatFits() {
        // An expense: the person's categories, « Autre », and the proposed one even when foreign.
        const QStringList expense = model.categoryChoices(4);
        QCOMPARE(expense.first(), "Alimentation");
        QVERIFY(expense.contains("Autre"));
        QVERIFY(!expense.contains("Revenus"));
        // Index 5 proposes a category missing from the list set in init(); it is added for that
        // line, once.
        QCOMPARE(model.categoryChoices(5).count("Transfert bancaire"), 1);
        // An income also offers « Revenus », first.
        QCOMPARE(model.categoryChoices(1).first(), "Revenus");
        // Index 1 already proposes « Revenus », so this checks that the income entry and the
        // proposal are not both listed.
        QCOMPARE(model.categoryChoices(1).count("Revenus"), 1);
    }

    void texts_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("expense amount") << 0 << int(ImportLinesModel::AmountColumn) << "-12,50 €";
        QTest::newRow("income amount") << 1 << int(ImportLinesModel::AmountColumn) << "+100,00 €";
        QTest::newRow("date") << 0 << int(ImportLinesModel::DateColumn) << "06/02/2026";
        QTest::newRow("label") << 2 << int(ImportLinesModel::LabelColumn) << "CARTE TRAM";
        QTest::newRow("status") << 3 << int(ImportLinesModel::StatusColumn) << "Doublon probable";
        QTest::newRow("status of a recurring match")
            << 4 << int(ImportLinesModel::StatusColumn) << "Récurrente";
    }
    void texts() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QCOMPARE(model.index(row, column).data(Qt::DisplayRole).toString(), text);
    }

    void statusExplainedInWords() {
        const QModelIndex recurring = model.index(4, ImportLinesModel::StatusColumn);
        QCOMPARE(recurring.data(Qt::ToolTipRole).toString(),
                 "Correspond au prélèvement récurrent « Loyer » : l’opération prévue sera "
                 "rapprochée");
        // The explanation and the accessible text also answer on column 0. The accessible text
        // gives the tick first, then the reason.
        QCOMPARE(model.index(2, 0).data(ImportLinesModel::ExplanationRole).toString(),
                 "Déjà présente dans le compte");
        QCOMPARE(model.index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 "Importée : Nouvelle opération");
        QCOMPARE(model.index(2, 0).data(Qt::AccessibleTextRole).toString(),
                 "Non importée : Déjà présente dans le compte");
    }

    // The lines read again (another account chosen, another mapping): the categories chosen for
    // the same lines stay, the ticks follow the new statuses.
    void readingAgainKeepsChosenCategories() {
        model.setCategory(0, "Loisirs");
        model.setIncluded(1, false);
        std::vector<PreviewLine> again = mixedLines();
        // Index 0 comes back as a duplicate and index 1, unticked by hand, comes back new. So
        // index 0 ends unticked, index 1 ticked, and one line is included.
        again[0].status = LineStatus::Duplicate;
        model.setLines(again, true);
        QCOMPARE(model.category(0), "Loisirs");
        QCOMPARE(tick(0), Qt::Unchecked);
        QCOMPARE(tick(1), Qt::Checked);
        QCOMPARE(model.includedCount(), 1);
        // Without keeping, everything starts from the server's proposal.
        model.setLines(mixedLines(), false);
        QCOMPARE(model.category(0), "Alimentation");
    }

    // Statement and row together name a line: row 5 of the second statement is another line.
    void linesOfTwoStatements() {
        std::vector<PreviewLine> lines{line(5, LineStatus::New, 100, false, "A", "Autre", 0),
                                       line(5, LineStatus::New, 200, false, "B", "Autre", 1)};
        model.setLines(lines);
        model.setCategory(1, "Loisirs");
        model.setLines(lines, true);
        // Matching by row alone could put « Loisirs » on the first statement's line too.
        QCOMPARE(model.category(0), "Autre");
        QCOMPARE(model.category(1), "Loisirs");
        model.setIncluded(0, false);
        const std::vector<LineChoice> choices = model.choices();
        QCOMPARE(choices.size(), size_t(2));
        QCOMPARE(choices[0].statement, 0);
        QVERIFY(!choices[0].include);
        QCOMPARE(choices[1].statement, 1);
        QCOMPARE(choices[1].category, std::optional<QString>("Loisirs"));
    }
};

// The guiless main creates a QCoreApplication, enough for a model read through its roles with no
// window.
QTEST_GUILESS_MAIN(TestImportLinesModel)
#include "tst_imports_lines_model.moc"
