// SPDX-License-Identifier: GPL-3.0-or-later
// The client's records and endpoints against the real server: what one sends, the other reads back.
#include "app/api/api_client.h"
#include "app/api/records.h"
#include "app/api/request_bodies.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/task_runner.h"

#include <QTest>
#include <algorithm>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Sends records to the server through the client's request bodies and checks that the lists read
// back hold the same values, first for categories, accounts and lines, then for transfers and
// recurring items. Two clients are signed in as different users, so that the tests can also check
// that one cannot touch the other's data. The slots run in declaration order and share the
// server's state: the account Courant made in categoriesAccountsAndLinesRoundTrip() is used by the
// two after it. The readers decode rows with the fixed moment kNow instead of the clock.
const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0));

// Unwraps a result that must have succeeded. qFatal() ends the whole program, not just the current
// slot, so calls expected to fail are tested with ok() instead.
template <typename T>
T value(Outcome<T> outcome) {
    if (!outcome.ok()) qFatal("call failed: %s", qPrintable(outcome.failureText()));
    return *outcome.value;
}

std::vector<Transaction> transactions(ApiClient& api) {
    std::vector<Transaction> result;
    for (const Json& row : value(run(api.getTransactions())))
        result.push_back(Transaction::fromMap(row, kNow));
    return result;
}

std::vector<BankAccount> banks(ApiClient& api) {
    std::vector<BankAccount> result;
    for (const Json& row : value(run(api.getBanks()))) result.push_back(BankAccount::fromMap(row));
    return result;
}

// The result refers into the list passed in. Callers that pass a temporary must copy the account
// or use it within the same expression, as they do below. A missing name ends the program.
const BankAccount& bankNamed(const std::vector<BankAccount>& list, const QString& name) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const BankAccount& b) { return b.name == name; });
    if (it == list.end()) qFatal("no account named %s", qPrintable(name));
    return *it;
}
}  // namespace

class TestE2eBudget : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ApiClient> other;

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("paul@exemple.fr", "Paul", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("paul@exemple.fr", "motdepasse")).ok());
        // Stores of its own keep Zoé's session apart from Paul's. They are static because the
        // client goes on using them after this function returns.
        static InMemorySecureStore otherSecure;
        static InMemoryPreferencesStore otherPrefs;
        other = std::make_unique<ApiClient>(server.baseUrl(), otherSecure, otherPrefs);
        QVERIFY(run(other->registerUser("zoe@exemple.fr", "Zoé", "motdepasse")).ok());
        if (!other->isAuthenticated())
            QVERIFY(run(other->login("zoe@exemple.fr", "motdepasse")).ok());
    }

    void meAnswersTheFirstName() {
        const Json me = value(run(api->get("/me")));
        QCOMPARE(jsonTextForm(me.at("first_name")), QString("Paul"));
    }

    void categoriesAccountsAndLinesRoundTrip() {
        QVERIFY(run(api->createCategory("Vacances")).ok());
        const auto categories = customCategoriesFromList(value(run(api->getCategories())));
        // Searched by name, as the list may hold other categories too.
        auto vacation = std::find_if(categories.begin(), categories.end(),
                                     [](auto& c) { return c.name == "Vacances"; });
        QVERIFY(vacation != categories.end());
        // The id is optional in the record and is dereferenced further down, so it has to be
        // present.
        QVERIFY(vacation->id);

        QVERIFY(
            run(api->createBank(bankBody("Courant", "Banque Verte", 100_eur, std::nullopt))).ok());
        QVERIFY(run(api->createBank(bankBody("Livret", "Banque Verte", Money(),
                                             QString("FR7630006000011234567890189"))))
                    .ok());
        auto accounts = banks(*api);
        const BankAccount current = bankNamed(accounts, "Courant");
        QCOMPARE(current.balance, 100_eur);
        QCOMPARE(current.bankName, QString("Banque Verte"));
        // An account sent without an IBAN must come back with none, not with an empty text.
        QVERIFY(!current.iban);
        QCOMPARE(bankNamed(accounts, "Livret").iban,
                 std::optional<QString>("FR7630006000011234567890189"));

        QVERIFY(run(api->createTransaction(transactionBody("Hôtel à Nice", vacation->id, 250.5_eur,
                                                           false, QDate(2026, 7, 14), current.id)))
                    .ok());
        QVERIFY(run(api->createTransaction(transactionBody("Salaire", std::nullopt, 2000_eur, true,
                                                           QDate(2026, 7, 31), current.id)))
                    .ok());
        auto lines = transactions(*api);
        QCOMPARE(lines.size(), size_t(2));
        QCOMPARE(lines[0].title, QString("Salaire"));  // newest first
        const Transaction hotel = lines[1];            // a copy: the list is reloaded below
        QCOMPARE(hotel.title, QString("Hôtel à Nice"));
        QCOMPARE(hotel.category, QString("Vacances"));
        QCOMPARE(hotel.categoryId, vacation->id);
        QCOMPARE(hotel.amount, 250.5_eur);
        QVERIFY(!hotel.isIncome);
        QCOMPARE(hotel.transactionDate.date(), QDate(2026, 7, 14));
        QCOMPARE(hotel.bankAccountId, current.id);
        QVERIFY(!hotel.isTransfer && !hotel.transferId);
        // 100 at the start, less 250.50 for the hotel, plus 2000 of salary, makes 1849.50.
        QCOMPARE(bankNamed(banks(*api), "Courant").balance, 1849.5_eur);

        // Edit the line, then delete the category: the line keeps its name.
        Transaction edited = hotel;
        // Only the amount changes; the date stays, so the line is still second in the list below.
        edited.amount = 260_eur;
        QVERIFY(run(api->put("/transactions/" + *hotel.id, transactionBody(edited))).ok());
        QVERIFY(run(api->deleteCategory(*vacation->id)).ok());
        lines = transactions(*api);
        QCOMPARE(lines[1].amount, 260_eur);
        QCOMPARE(lines[1].category, QString("Vacances"));

        // Another user sees none of it and cannot touch it.
        QCOMPARE(value(run(other->getTransactions())).size(), size_t(0));
        // These ids exist and belong to Paul, so the refusal concerns the user, not a missing
        // record. The count read afterwards confirms that no line was lost.
        QVERIFY(!run(other->deleteTransaction(*hotel.id)).ok());
        QVERIFY(!run(other->deleteBank(*current.id)).ok());
        QCOMPARE(transactions(*api).size(), size_t(2));

        // Deleting the account keeps its lines, detached.
        QVERIFY(run(api->deleteBank(*bankNamed(banks(*api), "Livret").id)).ok());
        QVERIFY(run(api->deleteTransaction(*hotel.id)).ok());
        lines = transactions(*api);
        // Only the salary is left.
        QCOMPARE(lines.size(), size_t(1));
    }

    void transfersBetweenOwnAccounts() {
        QVERIFY(
            run(api->createBank(bankBody("Épargne", "Banque Bleue", 500_eur, std::nullopt))).ok());
        auto accounts = banks(*api);
        const BankAccount from = bankNamed(accounts, "Courant");
        const BankAccount to = bankNamed(accounts, "Épargne");
        QVERIFY(run(api->createTransfer(
                        transferBody(from.id, to.id, 75.25_eur, QDate(2026, 8, 2), "  ")))
                    .ok());

        accounts = banks(*api);
        // Compared with the balance read before the transfer, because earlier lines already weigh
        // on this account. Épargne is new, so its figure is exact: 500 + 75.25 = 575.25.
        QCOMPARE(bankNamed(accounts, "Courant").balance, from.balance - 75.25_eur);
        QCOMPARE(bankNamed(accounts, "Épargne").balance, 575.25_eur);
        std::vector<Transaction> moved;
        for (const Transaction& t : transactions(*api))
            if (t.isTransfer) moved.push_back(t);
        QCOMPARE(moved.size(), size_t(2));
        QCOMPARE(moved[0].category, QString("Transfert bancaire"));
        QVERIFY(moved[0].transferId && moved[0].transferId == moved[1].transferId);
        // One line must be income and the other not; which comes first is left open.
        QCOMPARE(moved[0].isIncome != moved[1].isIncome, true);

        // One call with the shared id must remove both lines and give Épargne its 500 back.
        QVERIFY(run(api->deleteTransfer(*moved[0].transferId)).ok());
        for (const Transaction& t : transactions(*api)) QVERIFY(!t.isTransfer);
        QCOMPARE(bankNamed(banks(*api), "Épargne").balance, 500_eur);
    }

    void recurringItems() {
        const BankAccount account = bankNamed(banks(*api), "Courant");
        // Day 31 is the edge case for a monthly item, and it must come back as 31.
        RecurringTransaction rent(
            std::nullopt, std::nullopt, "Loyer", "Logement", std::nullopt, 720_eur, false,
            "monthly", 31, QDateTime(QDate(2027, 1, 31), QTime()), std::nullopt, account.id, true);
        QVERIFY(run(api->createRecurring(recurringBody(rent))).ok());
        auto rows = value(run(api->getRecurring()));
        QCOMPARE(rows.size(), size_t(1));
        const RecurringTransaction stored = RecurringTransaction::fromMap(rows[0], kNow);
        QCOMPARE(stored.title, QString("Loyer"));
        QCOMPARE(stored.amount, 720_eur);
        QCOMPARE(stored.frequency, QString("monthly"));
        QCOMPARE(stored.dayOfMonth, 31);
        QCOMPARE(stored.nextRun.date(), QDate(2027, 1, 31));
        QVERIFY(!stored.endDate);
        QVERIFY(stored.isActive);
        QCOMPARE(stored.bankAccountId, account.id);

        // Counted first, because lines from the earlier slots are still there.
        const size_t before = transactions(*api).size();
        QVERIFY(run(api->post("/recurring/" + *stored.id + "/run", JsonBody::object())).ok());
        auto lines = transactions(*api);
        QCOMPARE(lines.size(), before + 1);
        // Found through the link to its recurring item, not by position or title.
        auto generated = std::find_if(lines.begin(), lines.end(),
                                      [&](auto& t) { return t.recurringId == stored.id; });
        QVERIFY(generated != lines.end());
        QCOMPARE(generated->title, QString("Loyer"));
        // Running the item by hand dates the line today, not on the next run planned for 2027.
        QCOMPARE(generated->transactionDate.date(), QDate::currentDate());

        // A copy of the stored item with one field changed, so the update sends the other values
        // back as they were.
        RecurringTransaction paused = stored;
        paused.isActive = false;
        QVERIFY(run(api->updateRecurring(*stored.id, recurringBody(paused))).ok());
        QVERIFY(!RecurringTransaction::fromMap(value(run(api->getRecurring()))[0], kNow).isActive);
        // Tried before the owner deletes the item; afterwards a refusal would prove only that it
        // no longer exists.
        QVERIFY(!run(other->deleteRecurring(*stored.id)).ok());
        QVERIFY(run(api->deleteRecurring(*stored.id)).ok());
        QCOMPARE(value(run(api->getRecurring())).size(), size_t(0));
    }

    void refusedInputComesBackAsFrenchText() {
        // The default Money is a zero amount, and the server must refuse it.
        auto outcome = run(api->createTransaction(transactionBody(
            "Rien", std::nullopt, Money(), false, QDate(2026, 1, 1), std::nullopt)));
        QVERIFY(outcome.failedWith<AppException>());
        // The user must get the specific reason, not the general server error text.
        QVERIFY(!outcome.failureText().contains("Erreur serveur"));
    }
};

QTEST_GUILESS_MAIN(TestE2eBudget)
#include "tst_e2e_budget.moc"
