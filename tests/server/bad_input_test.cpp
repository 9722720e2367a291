// SPDX-License-Identifier: GPL-3.0-or-later
// Malformed requests get a 4xx and a French JSON error, never a crash or a 500.

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;

// Sends requests that must be refused to a running server and checks the status, the French error
// text and that the stored data is unchanged. The suite first creates one user with two accounts,
// one line and one recurring item, plus a second user's account, and the tests share their ids.
// The first test alters complete bodies one field at a time, the second does the same for
// registration, and the third calls the routes without a valid token. Tests must leave the first
// user's lists as they are, because the closing checks count their rows.
class BadInputTest : public ApiTest {
protected:
    // Runs once for the suite. This static method hides the one in ApiTest, so the base version
    // has to be called by name, and before the helpers that talk to the server.
    static void SetUpTestSuite() {
        ApiTest::SetUpTestSuite();
        token_ = newUser();
        // The accounts are created before the line because the line refers to bank_. The second
        // account exists so that a transfer can name two different ones.
        bank_ = create("/api/banks",
                       {{"name", "Courant"}, {"bank_name", "B"}, {"initial_balance", 0.0}}, token_);
        other_ = create("/api/banks",
                        {{"name", "Livret"}, {"bank_name", "B"}, {"initial_balance", 0.0}}, token_);
        line_ = create("/api/transactions", transaction("Café", 2.5, "2025-01-02", bank_), token_);
        item_ = create("/api/recurring", recurring("Loyer", "2030-01-31"), token_);
        // A second user owns foreignBank_. Requests made with token_ that name this account must
        // get the same 404 and the same text as an id that does not exist, so the answer does not
        // reveal that the account is there.
        const auto foreignToken = newUser();
        foreignBank_ =
            create("/api/banks", {{"name", "X"}, {"bank_name", "X"}, {"initial_balance", 0.0}},
                   foreignToken);
    }
    // Static because gtest builds a new fixture object for each test while SetUpTestSuite runs
    // only once; inline lets them be defined inside the class.
    static inline std::string token_, bank_, other_, line_, item_, foreignBank_;
};

// Works on its own copy of the body, so the shared one stays intact for the next case. A key that
// is absent is added, which is how the iban cases extend a bank body that has none.
std::string withField(json body, const std::string& key, const json& value) {
    body[key] = value;
    return body.dump();
}
// Removes the key altogether, which is a different input from a key set to null; the category
// cases and next_run also cover null.
std::string without(json body, const std::string& key) {
    body.erase(key);
    return body.dump();
}

TEST_F(BadInputTest, MalformedRequestsAreRefusedWithAJsonError) {
    // The cases derive from these complete bodies by changing or removing a single field, so a
    // refusal can be put down to that field. If a new required field is added to the API, add it
    // here as well, or the cases may fail for the wrong reason.
    const json tx = transaction("Courses", 10.0, "2025-03-07", bank_);
    const json item = recurring("Loyer", "2030-01-31");
    // The two accounts belong to the same user and differ. The cases then replace one of them with
    // the other, with the foreign account, or with nothing.
    const json transfer = {
        {"transfer_type", "bank_to_bank"},       {"source_bank_account_id", bank_},
        {"destination_bank_account_id", other_}, {"amount", 5.0},
        {"transfer_date", "2025-03-07"},         {"description", nullptr}};
    const json bank = {{"name", "Compte"}, {"bank_name", "B"}, {"initial_balance", 0.0}};
    // The body is kept as text rather than JSON, because several cases are not valid JSON at all
    // and could not be held in a json value.
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        int status;
        std::string error;  // expected "error" text, or "" to only require one
    };
    // The status depends on where an id stands. In a path, an id that is not a number, is out of
    // range or is unknown gives 404. In a body, a malformed id such as "abc" or -4 gives 400,
    // while a well-formed but unknown one such as "999999" gives 404. Limits are tested one step
    // outside: 201 characters against 200, 65 against 64, day 32 against 31, 2100-01-02 against
    // 2100-01-01. The NUL case passes the length 6 explicitly, since a plain C string would end at
    // the NUL after "Lo".
    const std::vector<Case> cases = {
        {"POST", "/api/transactions", "{\"title\": ", 400,
         "Le corps de la requête n’est pas du JSON valide."},
        {"POST", "/api/transactions", "", 400, ""},
        {"POST", "/api/transactions", "[1,2]", 400,
         "Le corps de la requête doit être un objet JSON."},
        {"POST", "/api/transactions", std::string(100, '[') + std::string(100, ']'), 400, ""},
        {"POST", "/api/transactions", "\"\xff\xfe\"", 400, ""},
        {"POST", "/api/transactions", without(tx, "title"), 400,
         "Le champ « title » est obligatoire."},
        {"POST", "/api/transactions", withField(tx, "title", "   "), 400,
         "Le champ « title » ne peut pas être vide."},
        {"POST", "/api/transactions", withField(tx, "title", 42), 400,
         "Le champ « title » doit être un texte."},
        {"POST", "/api/transactions", withField(tx, "title", std::string(201, 'x')), 400, ""},
        {"POST", "/api/transactions", without(tx, "amount"), 400,
         "Le champ « amount » est obligatoire."},
        {"POST", "/api/transactions", withField(tx, "amount", "12,50"), 400,
         "Le champ « amount » doit être un nombre."},
        {"POST", "/api/transactions", withField(tx, "amount", -3.0), 400,
         "Le montant du champ « amount » doit être supérieur à zéro."},
        {"POST", "/api/transactions", withField(tx, "amount", 0.0), 400, ""},
        {"POST", "/api/transactions", withField(tx, "amount", 0.004), 400, ""},
        {"POST", "/api/transactions", withField(tx, "amount", 1e15), 400,
         "Le montant du champ « amount » est trop grand."},
        {"POST", "/api/transactions",
         R"({"title":"x","amount":1e999,"transaction_date":"2025-01-01"})", 400, ""},
        {"POST", "/api/transactions",
         R"({"title":"x","amount":NaN,"transaction_date":"2025-01-01"})", 400, ""},
        {"POST", "/api/transactions", withField(tx, "amount", "NaN"), 400, ""},
        {"POST", "/api/transactions", withField(tx, "is_income", "yes"), 400,
         "Le champ « is_income » doit valoir true ou false."},
        {"POST", "/api/transactions", withField(tx, "transaction_date", "2025-02-30"), 400,
         "Le champ « transaction_date » doit être une date valide au format AAAA-MM-JJ."},
        {"POST", "/api/transactions", withField(tx, "transaction_date", "07/03/2025"), 400, ""},
        // dates only from 2000-01-01 to 2100-01-01
        {"POST", "/api/transactions", withField(tx, "transaction_date", "1999-12-31"), 400,
         "Le champ « transaction_date » doit être une date comprise entre 2000-01-01 et "
         "2100-01-01."},
        {"POST", "/api/transactions", withField(tx, "transaction_date", "2100-01-02"), 400, ""},
        {"POST", "/api/recurring", withField(item, "next_run", "1990-01-01"), 400, ""},
        {"POST", "/api/recurring", withField(item, "end_date", "2150-01-01"), 400, ""},
        {"POST", "/api/transfers", withField(transfer, "transfer_date", "1970-01-01"), 400, ""},
        // one-line texts: no control, line-break or direction characters
        {"POST", "/api/transactions", withField(tx, "title", "Loyer\nGaz"), 400,
         "Le champ « title » contient un caractère non autorisé (retour à la ligne, tabulation, "
         "caractère de "
         "contrôle ou de direction du texte)."},
        {"POST", "/api/transactions", withField(tx, "title", std::string("Lo\0yer", 6)), 400, ""},
        {"POST", "/api/transactions", withField(tx, "title", "facture\u202Efdp.exe"), 400, ""},
        {"POST", "/api/transactions", withField(tx, "title", std::string(201, 'x')), 400,
         "Le champ « title » est trop long (200 caractères au plus)."},
        {"POST", "/api/recurring", withField(item, "title", "a\u2066b"), 400, ""},
        {"POST", "/api/banks", withField(bank, "name", "Com\rpte"), 400, ""},
        {"POST", "/api/banks", withField(bank, "bank_name", "Banque\tB"), 400, ""},
        {"POST", "/api/categories", R"({"name": "Vacances\u2028été"})", 400, ""},
        {"POST", "/api/transfers", withField(transfer, "description", "note\u0085"), 400, ""},
        {"POST", "/api/transactions", withField(tx, "transaction_date", 20250307), 400, ""},
        {"POST", "/api/transactions", without(tx, "transaction_date"), 400, ""},
        {"POST", "/api/transactions", withField(tx, "bank_account_id", "abc"), 400,
         "Le champ « bank_account_id » n’est pas un identifiant valide."},
        {"POST", "/api/transactions", withField(tx, "bank_account_id", -4), 400, ""},
        {"POST", "/api/transactions", withField(tx, "bank_account_id", json::array()), 400, ""},
        {"POST", "/api/transactions", withField(tx, "bank_account_id", "999999"), 404,
         "Compte bancaire introuvable."},
        {"POST", "/api/transactions", withField(tx, "bank_account_id", foreignBank_), 404,
         "Compte bancaire introuvable."},
        {"POST", "/api/transactions", withField(tx, "category_id", "999999"), 404,
         "Catégorie introuvable."},
        {"POST", "/api/transactions", withField(tx, "category_id", "1 OR 1=1"), 400, ""},
        {"PUT", "/api/transactions/" + line_, withField(tx, "amount", -1.0), 400, ""},
        {"PUT", "/api/transactions/abc", tx.dump(), 404, "Transaction introuvable."},
        {"PUT", "/api/transactions/0", tx.dump(), 404, "Transaction introuvable."},
        {"PUT", "/api/transactions/99999999999999999999", tx.dump(), 404, ""},
        {"DELETE", "/api/transactions/-1", "", 404, ""},
        {"DELETE", "/api/transactions/1%27%3B", "", 404, ""},
        {"GET", "/api/transactions/999999", "", 404, "Transaction introuvable."},
        {"POST", "/api/recurring", withField(item, "frequency", "daily"), 400,
         "Fréquence inconnue : choisissez monthly, weekly ou yearly."},
        {"POST", "/api/recurring", without(item, "frequency"), 400, ""},
        {"POST", "/api/recurring", withField(item, "day_of_month", 0), 400,
         "Le champ « day_of_month » doit être un entier entre 1 et 31."},
        {"POST", "/api/recurring", withField(item, "day_of_month", 32), 400, ""},
        {"POST", "/api/recurring", withField(item, "day_of_month", 15.5), 400, ""},
        {"POST", "/api/recurring", withField(item, "day_of_month", "15"), 400, ""},
        {"POST", "/api/recurring", withField(item, "next_run", "2025-13-01"), 400, ""},
        {"POST", "/api/recurring",
         json{{"title", "x"}, {"amount", 1.0}, {"frequency", "weekly"}, {"next_run", nullptr}}
             .dump(),
         400, "Le champ « next_run » est obligatoire."},
        {"POST", "/api/recurring", withField(item, "end_date", "demain"), 400, ""},
        {"POST", "/api/recurring", withField(item, "is_active", 1), 400, ""},
        {"POST", "/api/recurring", withField(item, "amount", -700.0), 400, ""},
        {"PUT", "/api/recurring/x", item.dump(), 404, "Prélèvement introuvable."},
        {"POST", "/api/recurring/999999/run", "{}", 404, "Prélèvement introuvable."},
        {"POST", "/api/recurring/abc/run", "{}", 404, ""},
        {"POST", "/api/transfers", withField(transfer, "destination_bank_account_id", bank_), 400,
         "Les deux comptes doivent être différents."},
        {"POST", "/api/transfers", withField(transfer, "transfer_type", "to_person"), 400,
         "Type de virement non pris en charge."},
        {"POST", "/api/transfers", without(transfer, "source_bank_account_id"), 400,
         "Le champ « source_bank_account_id » est obligatoire."},
        {"POST", "/api/transfers", withField(transfer, "destination_bank_account_id", foreignBank_),
         404, "Compte bancaire introuvable."},
        {"POST", "/api/transfers", withField(transfer, "amount", 0.0), 400, ""},
        {"POST", "/api/transfers", withField(transfer, "transfer_date", "2025-02-29"), 400, ""},
        {"DELETE", "/api/transfers/abc", "", 404, "Virement introuvable."},
        {"POST", "/api/banks", without(bank, "name"), 400, "Le champ « name » est obligatoire."},
        {"POST", "/api/banks", withField(bank, "initial_balance", "100"), 400, ""},
        {"POST", "/api/banks", withField(bank, "initial_balance", 5e12), 400, ""},
        {"POST", "/api/banks", withField(bank, "iban", std::string(65, 'A')), 400,
         "Le champ « iban » est trop long (64 caractères au plus)."},
        {"POST", "/api/banks", withField(bank, "iban", "FR76\n3000"), 400, ""},
        {"PUT", "/api/banks/abc", bank.dump(), 404, "Compte bancaire introuvable."},
        {"DELETE", "/api/banks/999999", "", 404, ""},
        {"POST", "/api/categories", R"({"name": ""})", 400, ""},
        {"POST", "/api/categories", R"({"name": null})", 400, ""},
        {"POST", "/api/categories", R"({"label": "Vacances"})", 400,
         "Le champ « name » est obligatoire."},
        {"DELETE", "/api/categories/abc", "", 404, "Catégorie introuvable."},
        {"POST", "/api/auth/change-password",
         R"({"current_password": 12, "new_password": "abcdefghij"})", 400, ""},
    };
    // The requests go one after another to the same server, so a crash or a lasting error caused
    // by one case would also show in those after it.
    for (const auto& c : cases) {
        // The trace names the request in any failure below. The body is cut to 120 bytes to keep
        // long titles out of the output; substr accepts shorter bodies as they are.
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 120));
        auto r = http().request(c.method, c.path, c.body, token_);
        // A wrong status does not stop the loop, so one run reports all the cases that differ.
        EXPECT_EQ(r.status, c.status) << r.body;
        auto j = r.json();
        // Fatal, unlike the status check, because the next lines read j["error"] and that needs an
        // object with this key.
        ASSERT_TRUE(j.is_object() && j.contains("error") && j["error"].is_string()) << r.body;
        // An empty expected text means that only the presence of an error string matters, so the
        // wording of those messages can change without touching this table.
        if (!c.error.empty()) {
            EXPECT_EQ(j["error"], c.error);
        }
    }
    // Nothing of it was written.
    EXPECT_EQ(list("/api/transactions", token_).size(), 1u);
    // Two accounts, Courant and Livret, as the suite created them. An extra one would mean that a
    // refused body was stored all the same, and a missing one that a refused DELETE took effect.
    EXPECT_EQ(list("/api/banks", token_).size(), 2u);
    EXPECT_EQ(list("/api/recurring", token_).size(), 1u);
    // The health route still answers after all the malformed input, so the server process survived
    // it.
    EXPECT_EQ(http().get("/api/health").status, 200);
}

// The cases have no status of their own because each refusal here is a 400; the error text tells
// them apart.
TEST_F(BadInputTest, RegistrationChecksEveryField) {
    // The password has 10 characters, above the minimum of 8, so only the altered field of each
    // case can cause the refusal.
    const json ok = {
        {"email", "fields@example.com"}, {"password", "assez-long"}, {"first_name", "Léa"}};
    struct Case {
        std::string body;
        std::string error;
    };
    // The minimum password length counts characters, not bytes: "éééééé7" has 7 characters but
    // takes 13 bytes in UTF-8 (six times 2, plus 1), and must still be refused. A first name of
    // two spaces counts as missing.
    const std::vector<Case> cases = {
        {withField(ok, "email", "pas-une-adresse"), "Adresse email invalide."},
        {withField(ok, "email", "a@b"), "Adresse email invalide."},
        {withField(ok, "email", "a b@example.com"), "Adresse email invalide."},
        {withField(ok, "password", "court"),
         "Le mot de passe doit contenir au moins 8 caractères."},
        {withField(ok, "password", "éééééé7"),
         "Le mot de passe doit contenir au moins 8 caractères."},
        {withField(ok, "first_name", "  "), "Le prénom est obligatoire."},
        {withField(ok, "first_name", "Léa\nAdmin"),
         "Le champ « first_name » contient un caractère non autorisé (retour à la ligne, "
         "tabulation, caractère de "
         "contrôle ou de direction du texte)."},
        {without(ok, "password"), "Le champ « password » est obligatoire."},
    };
    for (const auto& c : cases) {
        auto r = http().request("POST", "/api/auth/register", c.body);
        EXPECT_EQ(r.status, 400) << c.body << " " << r.body;
        // A reply without an error key reads as an empty string, which matches none of the
        // expected texts.
        EXPECT_EQ(r.json().value("error", ""), c.error) << c.body;
    }
    // The unaltered body is accepted last, with the same address as most of the refused ones. This
    // shows that the refusals came from the altered fields, not from something wrong in the common
    // body.
    EXPECT_EQ(http().request("POST", "/api/auth/register", ok.dump()).status, 201);
}

// Each route is tried with three tokens: empty, an invented word, and 300 letters. With 25 routes
// that makes 75 requests, and each must answer 401. Add a line to the table when a route that
// needs sign-in is added.
TEST_F(BadInputTest, SignInIsRequiredAndCheckedEverywhere) {
    // The ids of the line, the account and the recurring item are real ones, so a route that
    // skipped the token check would act on existing rows, and the answer would not be 401.
    const std::vector<std::pair<const char*, std::string>> routes = {
        {"GET", "/api/me"},
        {"GET", "/api/transactions"},
        {"POST", "/api/transactions"},
        {"PUT", "/api/transactions/" + line_},
        {"DELETE", "/api/transactions/" + line_},
        {"POST", "/api/transfers"},
        {"DELETE", "/api/transfers/1"},
        {"GET", "/api/banks"},
        {"POST", "/api/banks"},
        {"PUT", "/api/banks/" + bank_},
        {"DELETE", "/api/banks/" + bank_},
        {"GET", "/api/recurring"},
        {"POST", "/api/recurring"},
        {"PUT", "/api/recurring/" + item_},
        {"DELETE", "/api/recurring/" + item_},
        {"POST", "/api/recurring/" + item_ + "/run"},
        {"GET", "/api/categories"},
        {"POST", "/api/categories"},
        {"DELETE", "/api/categories/1"},
        {"GET", "/api/budgets"},
        {"POST", "/api/budgets"},
        {"PUT", "/api/budgets/1"},
        {"DELETE", "/api/budgets/1"},
        {"GET", "/api/export?format=csv&bank_account_id=" + bank_},
        {"POST", "/api/auth/change-password"},
    };
    for (const auto& [method, path] : routes) {
        for (const std::string& token :
             {std::string(), std::string("forged-token"), std::string(300, 'a')}) {
            // The body is an empty object for each method, GET included. It lacks the fields a
            // write needs, so a 401 also shows that the token is checked before the body.
            auto r = http().request(method, path, "{}", token);
            EXPECT_EQ(r.status, 401) << method << " " << path;
            // Looks only for a fragment of the message, so its exact wording is free as long as it
            // still contains "connect" in lower case.
            EXPECT_TRUE(r.json().value("error", "").find("connect") != std::string::npos) << r.body;
        }
    }
    // The first user's line is still there, although the loop sent a DELETE for that very line
    // three times.
    EXPECT_EQ(list("/api/transactions", token_).size(), 1u);
}

}  // namespace
}  // namespace mivelo::server::test
