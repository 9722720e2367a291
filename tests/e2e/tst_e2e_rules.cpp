// SPDX-License-Identifier: GPL-3.0-or-later
// The category rules and the category proposal through the client's calls, against a real server:
// what the client sends is what the server takes, and what it answers reads back into the same
// rules (amount bounds to the cent, the order, the live count), each person's rules their own.
#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/imports/import_api.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/task_runner.h"

#include <QTest>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {

CategoryRule rule(RuleMatch match, QString text, QString category,
                  std::optional<Money> low = std::nullopt,
                  std::optional<Money> high = std::nullopt) {
    CategoryRule r;
    r.match = match;
    r.text = std::move(text);
    r.category = std::move(category);
    r.amountMin = low;
    r.amountMax = high;
    return r;
}

template <typename T>
T valueOf(Outcome<T> outcome) {
    if (!outcome.ok()) qFatal("%s", qPrintable(outcome.failureText()));
    return std::move(*outcome.value);
}

QStringList sentences(const std::vector<CategoryRule>& rules) {
    QStringList list;
    for (const CategoryRule& r : rules) list << ruleSentence(r);
    return list;
}

}  // namespace

class TestE2eRules : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ApiClient> other;

    void addLine(const QString& title, Money amount, bool income = false) {
        const auto created = run(api->createTransaction(transactionBody(
            title, std::nullopt, amount, income, QDate::currentDate(), std::nullopt)));
        if (!created.ok()) qFatal("POST /transactions: %s", qPrintable(created.failureText()));
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("lea@exemple.fr", "Léa", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("lea@exemple.fr", "motdepasse")).ok());
        static InMemorySecureStore otherSecure;
        static InMemoryPreferencesStore otherPrefs;
        other = std::make_unique<ApiClient>(server.baseUrl(), otherSecure, otherPrefs);
        QVERIFY(run(other->registerUser("zoe@exemple.fr", "Zoé", "motdepasse")).ok());
        if (!other->isAuthenticated())
            QVERIFY(run(other->login("zoe@exemple.fr", "motdepasse")).ok());

        addLine("CARTE X1234 BOULANGERIE DU PORT", 4.20_eur);
        addLine("CARTE X1234 BOULANGERIE DU PORT", 3.10_eur);
        addLine("Boulangerie du Port", 12.50_eur);
        addLine("PRLV SEPA MOBILE PLUS", 15.99_eur);
        addLine("PRLV SEPA ENERGIE DU VAL", 64.00_eur);
    }
    void cleanupTestCase() {
        other.reset();
        api.reset();
        server.stop();
    }

    // Rules made, read back in their order with their bounds to the cent, changed, reordered and
    // deleted; the live count follows the person's own lines.
    void rulesRoundTrip() {
        const CategoryRule bakery = valueOf(
            run(createRule(*api, rule(RuleMatch::Contains, "boulangerie", "Alimentation"))));
        QVERIFY(bakery.id);
        CategoryRule debit =
            rule(RuleMatch::StartsWith, "PRLV SEPA", "Abonnement", 0.29_eur, 49.99_eur);
        debit.position = 1;
        debit = valueOf(run(createRule(*api, debit)));
        QVERIFY(debit.id);
        QCOMPARE(debit.amountMin, std::optional(0.29_eur));
        QCOMPARE(debit.amountMax, std::optional(49.99_eur));

        std::vector<CategoryRule> rules = valueOf(run(listRules(*api)));
        QCOMPARE(sentences(rules),
                 (QStringList{"Libellé contient « boulangerie » → Alimentation",
                              "Libellé commence par « PRLV SEPA », montant entre 0,29 € et "
                              "49,99 € → Abonnement"}));

        // Folded labels: case and spacing aside, the three bakery lines.
        QCOMPARE(valueOf(run(countRuleMatches(*api, rules[0]))), 3);
        // The bounds keep the mobile plan and leave the electricity out.
        QCOMPARE(valueOf(run(countRuleMatches(*api, rules[1]))), 1);
        QCOMPARE(valueOf(run(countRuleMatches(
                     *api, rule(RuleMatch::Regex, "^CARTE .*BOULANGERIE", "Alimentation")))),
                 2);
        QCOMPARE(
            valueOf(run(countRuleMatches(
                *api, rule(RuleMatch::Equals, "PRLV SEPA ENERGIE DU VAL", "Logement", 100_eur)))),
            0);

        QVERIFY(run(reorderRules(*api, {*rules[1].id, *rules[0].id})).ok());
        rules = valueOf(run(listRules(*api)));
        QCOMPARE(rules.size(), size_t(2));
        QCOMPARE(rules[0].id, debit.id);
        QCOMPARE(rules[1].id, bakery.id);

        CategoryRule changed = rules[1];
        changed.text = "BOULANGERIE DU PORT";
        changed.amountMax = 20_eur;
        const CategoryRule updated = valueOf(run(updateRule(*api, changed)));
        QCOMPARE(updated.text, "BOULANGERIE DU PORT");
        QCOMPARE(updated.amountMax, std::optional(20_eur));
        QCOMPARE(valueOf(run(listRules(*api)))[1].text, "BOULANGERIE DU PORT");

        QVERIFY(run(deleteRule(*api, *bakery.id)).ok());
        rules = valueOf(run(listRules(*api)));
        QCOMPARE(rules.size(), size_t(1));
        QCOMPARE(rules[0].id, debit.id);
        QVERIFY(!run(deleteRule(*api, *bakery.id)).ok());  // already gone
        QVERIFY(run(deleteRule(*api, *debit.id)).ok());
    }

    // The server's refusals come back as French sentences the dialog shows.
    void refusedRules() {
        const auto regex = run(createRule(*api, rule(RuleMatch::Regex, "(CARTE", "Alimentation")));
        QVERIFY(!regex.ok());
        QVERIFY2(regex.failureText().contains("Expression régulière invalide"),
                 qPrintable(regex.failureText()));
        const auto crossed = run(countRuleMatches(
            *api, rule(RuleMatch::Contains, "ENERGIE", "Logement", 50_eur, 10_eur)));
        QVERIFY(!crossed.ok());
        QVERIFY(valueOf(run(listRules(*api))).empty());
    }

    // A proposal while typing: a rule first, else nothing known for that label.
    void suggestionWhileTyping() {
        const CategoryRule made =
            valueOf(run(createRule(*api, rule(RuleMatch::Contains, "MOBILE PLUS", "Abonnement"))));
        QCOMPARE(valueOf(run(suggestCategory(*api, "prlv sepa mobile plus", 15.99_eur, false))),
                 std::optional<QString>("Abonnement"));
        // While no amount is typed yet, the title alone.
        QCOMPARE(valueOf(run(suggestCategory(*api, "PRLV SEPA MOBILE PLUS", Money(), false))),
                 std::optional<QString>("Abonnement"));
        // Accents, spaces and signs in the title travel whole in the query: cut at "&", it would
        // read « Café » and match nothing.
        const CategoryRule tea =
            valueOf(run(createRule(*api, rule(RuleMatch::Contains, "café & thé", "Alimentation"))));
        QCOMPARE(valueOf(run(suggestCategory(*api, "Café & thé : 50 % + 1 €", 3.50_eur, false))),
                 std::optional<QString>("Alimentation"));
        QVERIFY(run(deleteRule(*api, *tea.id)).ok());
        QCOMPARE(valueOf(run(suggestCategory(*api, "Une ligne inconnue", 1_eur, true))),
                 std::nullopt);
        QVERIFY(run(deleteRule(*api, *made.id)).ok());
    }

    // Another person sees none of these rules and cannot touch them.
    void eachPersonsOwnRules() {
        const CategoryRule mine =
            valueOf(run(createRule(*api, rule(RuleMatch::Contains, "ENERGIE", "Logement"))));
        QVERIFY(valueOf(run(listRules(*other))).empty());
        QCOMPARE(valueOf(run(countRuleMatches(*other, mine))), 0);
        CategoryRule taken = mine;
        taken.text = "VOLÉE";
        QVERIFY(!run(updateRule(*other, taken)).ok());
        QVERIFY(!run(deleteRule(*other, *mine.id)).ok());
        QVERIFY(!run(reorderRules(*other, {*mine.id})).ok());
        QCOMPARE(valueOf(run(listRules(*api)))[0].text, "ENERGIE");
    }
};

QTEST_GUILESS_MAIN(TestE2eRules)
#include "tst_e2e_rules.moc"
