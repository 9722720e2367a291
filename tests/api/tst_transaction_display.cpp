// SPDX-License-Identifier: GPL-3.0-or-later
// How a transaction reads on a card: the transfer prefixes, the other side and the category icons.
#include "app/api/transaction_display.h"

#include <QTest>

using namespace mivelo;

namespace {
// Checks how the category and title of a transaction decide what its card shows. line() builds a
// transaction with just the three fields these rules are tested on, and two tables feed it or the
// category name to the functions under test. Matching is exact in both: case and leading spaces
// count. A text that does not match is not an error but falls back, to no transfer or to the
// wallet icon.
Transaction line(const QString& category, const QString& title, bool income) {
    Transaction t;
    t.category = category;
    t.title = title;
    t.isIncome = income;
    return t;
}
}  // namespace

class TestTransactionDisplay : public QObject {
    Q_OBJECT
private slots:
    // A transfer needs both the category "Virement" and a title starting with one of the two
    // prefixes; the rows break one of these at a time.
    void transfers_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<bool>("incoming");
        // A plain text column can't hold "no value", so "-" stands for it and leaves the empty
        // string free to mean a side that is present but empty.
        QTest::addColumn<QString>("other");  // "-" for none
        QTest::newRow("to an account") << "Virement"
                                       << "Virement vers Livret A" << true << false << "Livret A";
        QTest::newRow("from a person")
            << "Virement"
            << "Virement de Paul Martin" << false << true << "Paul Martin";
        // Spaces are removed from both ends of the name but not inside it: "Compte joint" keeps
        // its own.
        QTest::newRow("other side trimmed")
            << "Virement"
            << "Virement vers   Compte joint  " << true << false << "Compte joint";
        // With the prefix alone the direction is still known, so the other side is present and
        // empty rather than absent.
        QTest::newRow("prefix alone: empty side") << "Virement"
                                                  << "Virement vers " << true << false << "";
        // The final space belongs to the prefix: without it the title is no transfer at all.
        QTest::newRow("prefix without its space") << "Virement"
                                                  << "Virement vers" << false << false << "-";
        QTest::newRow("received from is no prefix")
            << "Virement"
            << "Virement reçu de Paul" << false << false << "-";
        QTest::newRow("title in small letters")
            << "Virement"
            << "virement vers Livret A" << false << false << "-";
        QTest::newRow("title with a leading space") << "Virement"
                                                    << " Virement de Paul" << false << false << "-";
        QTest::newRow("category in small letters")
            << "virement"
            << "Virement vers Livret A" << false << false << "-";
        // The title alone would match, but a move between own accounts has another category and is
        // not read as a transfer here.
        QTest::newRow("between own accounts") << "Transfert bancaire"
                                              << "Virement vers Livret A" << false << false << "-";
        QTest::newRow("an expense") << "Alimentation"
                                    << "Virement de Paul" << false << false << "-";
    }
    // Each row runs twice, as income and as expense, and must give the same result both times.
    void transfers() {
        QFETCH(QString, category);
        QFETCH(QString, title);
        QFETCH(bool, outgoing);
        QFETCH(bool, incoming);
        QFETCH(QString, other);
        // The direction comes from the title alone, whatever the sign of the line.
        for (bool income : {true, false}) {
            const Transaction t = line(category, title, income);
            QCOMPARE(isOutgoingTransfer(t), outgoing);
            QCOMPARE(isIncomingTransfer(t), incoming);
            const std::optional<QString> side = transferOtherBank(t);
            QCOMPARE(side.has_value(), other != "-");
            // The value is read only when there is one; the check above has already failed the row
            // if its presence is not the expected one.
            if (side) QCOMPARE(*side, other);
        }
    }

    // Known names each have their icon, and both transfer categories share one. Other names, the
    // user's own and the empty one included, get the wallet, so a caller always has an icon to
    // draw.
    void icons_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Alimentation") << "Alimentation"
                                      << "shopping_cart";
        QTest::newRow("Abonnement") << "Abonnement"
                                    << "movie";
        QTest::newRow("Transport") << "Transport"
                                   << "directions_car";
        QTest::newRow("Logement") << "Logement"
                                  << "home";
        QTest::newRow("Revenus") << "Revenus"
                                 << "work";
        QTest::newRow("Virement") << "Virement"
                                  << "swap_horiz";
        QTest::newRow("Transfert bancaire") << "Transfert bancaire"
                                            << "swap_horiz";
        // Names are compared as they are, without folding case or trimming, so "alimentation" and
        // " Logement" count as unknown.
        QTest::newRow("another case is another name") << "alimentation"
                                                      << "account_balance_wallet";
        QTest::newRow("padded name") << " Logement"
                                     << "account_balance_wallet";
        QTest::newRow("Autre") << "Autre"
                               << "account_balance_wallet";
        QTest::newRow("user's own") << "Vacances"
                                    << "account_balance_wallet";
        QTest::newRow("empty") << ""
                               << "account_balance_wallet";
    }
    void icons() {
        QFETCH(QString, category);
        QFETCH(QString, icon);
        QCOMPARE(categoryIconName(category), icon);
    }
};

QTEST_GUILESS_MAIN(TestTransactionDisplay)
#include "tst_transaction_display.moc"
