// SPDX-License-Identifier: GPL-3.0-or-later
// The statement import's records read from the server's answers and the bodies sent to it: amounts
// to the cent, mappings in both forms, statuses in words, the outcome's sentence, rules.
#include "app/imports/import_records.h"

#include <QTest>

using namespace mivelo;

// Checks how the import records are read from JSON, how request bodies are written back as JSON,
// and which French sentences the records turn into. Most slots are table-driven: a slot ending in
// `_data` fills named rows, and Qt Test then runs the slot of the same name once per row. Input
// goes in as raw JSON text through `fromJson`, and output is compared as dumped text, so key order
// and number form count as much as values. The slots share no state beyond the two sample mappings
// built by the helpers, so they can run in any order.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(LineStatus)

namespace {

Json parse(const char* text) { return Json::parse(text); }
// Text is compared rather than parsed values, so a moved key, or `5` written where `5.0` is
// expected, fails the test.
QString dumped(const JsonBody& body) { return QString::fromStdString(body.dump()); }

// A mapping in the single-amount form: column 4 carries the signed amount, and debit and credit
// are not set here. Column numbers count from zero, since the date sits in column 0.
ImportMapping signedMapping() {
    ImportMapping m;
    m.delimiter = ";";
    m.decimal = ",";
    m.dateFormat = "dd/MM/yyyy";
    m.headerRow = 3;
    m.dateColumn = 0;
    m.labelColumn = 2;
    m.amountColumn = 4;
    return m;
}

// The same file settings in the debit-and-credit form. The label moves from column 2 to column 1
// because debit now takes column 2, and two roles on one column count as a problem.
ImportMapping twoColumnMapping() {
    ImportMapping m = signedMapping();
    // The copied mapping still holds amount column 4; without the reset it would carry both amount
    // forms at once.
    m.amountColumn.reset();
    m.debitColumn = 2;
    m.creditColumn = 3;
    m.labelColumn = 1;
    return m;
}

}  // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared in that
// section to be run.
class TestImportRecords : public QObject {
    Q_OBJECT

private slots:
    // Amounts come as JSON numbers in euros; the lines hold exact cents and a direction.
    void lineAmountsToCents_data() {
        // The amount is held as text and pasted into the JSON as it stands, so the parser sees
        // exactly these digits and not a double that was formatted again.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("isIncome");
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<bool>("income");
        // As a double, 0.29 times 100 comes to just under 29, so cutting off the fraction would
        // give 28 cents.
        QTest::newRow("a tenth that binary cannot hold") << "0.29" << false << qint64(29) << false;
        QTest::newRow("thousands") << "1718.7" << true << qint64(171870) << true;
        QTest::newRow("whole") << "42" << false << qint64(4200) << false;
        // The double nearest to 2.675 lies slightly below it, so rounding its exact binary value
        // would give 267; the expected 268 follows the decimal digits as written.
        QTest::newRow("half cent away from zero") << "2.675" << false << qint64(268) << false;
        QTest::newRow("sum of tenths") << "0.30000000000000004" << true << qint64(30) << true;
        // The sign wins over the flag: -12.5 with `is_income` true becomes 1250 cents of expense,
        // so the cents stay positive and the direction lives in `isIncome`.
        QTest::newRow("signed amount is money out") << "-12.5" << true << qint64(1250) << false;
        // An amount out of range does not remove the line: the test still expects one line,
        // holding 0 cents.
        QTest::newRow("beyond the largest amount reads zero")
            << "2e12" << false << qint64(0) << false;
    }
    void lineAmountsToCents() {
        QFETCH(QString, amount);
        QFETCH(bool, isIncome);
        QFETCH(qint64, cents);
        QFETCH(bool, income);
        // `%1` and `%2` sit outside quotes in the template, so the amount arrives as a JSON number
        // and the flag as a JSON boolean.
        const std::string text =
            QStringLiteral(R"({"lines":[{"statement":0,"row":5,"date":"2026-02-01","amount":%1,)"
                           R"("is_income":%2,"title":"CARTE X1234 BOULANGERIE","category":)"
                           R"("Alimentation","status":"new"}]})")
                .arg(amount, isIncome ? "true" : "false")
                .toStdString();
        const ImportPreview preview = ImportPreview::fromJson(Json::parse(text));
        // QCOMPARE leaves the slot on failure, so this size check also guards the indexing of
        // `lines[0]` below.
        QCOMPARE(preview.lines.size(), size_t(1));
        QCOMPARE(preview.lines[0].amount.cents(), cents);
        QCOMPARE(preview.lines[0].isIncome, income);
    }

    // A whole preview: what the sheet shows comes from these fields.
    void previewFields() {
        // The sample mixes the forms the reader has to accept: ids as numbers, as text and as
        // null, and a third line that lacks `is_income`, `external_id` and `category`, with a date
        // that cannot be read.
        const ImportPreview p = ImportPreview::fromJson(parse(R"({
            "format": "csv", "layout": "bnp_paribas", "layout_name": "BNP Paribas",
            "encoding": "Windows-1252", "needs_mapping": false, "mapping": null, "columns": [],
            "statements": [{"statement": 0, "account_number": "0001234", "bank_account_id": 12, "lines": 2},
                           {"statement": 1, "account_number": "0009876", "bank_account_id": null, "lines": 1}],
            "lines": [
              {"statement": 0, "row": 5, "date": "2026-02-01", "amount": 12.34, "is_income": false,
               "title": "CARTE X1234 BOULANGERIE", "external_id": null, "category": "Alimentation",
               "status": "probable_duplicate", "matches_transaction_id": 345},
              {"statement": 1, "row": 9, "date": "2026-02-03", "amount": 1520, "is_income": true,
               "title": "VIR SALAIRE", "external_id": "FIT-9", "category": "Revenus",
               "status": "recurring", "matches_transaction_id": "88"},
              {"statement": 0, "row": 6, "date": "not a date", "amount": 1, "title": "?",
               "status": "something else"}],
            "totals": {"new": 320, "duplicate": 18, "probable_duplicate": 1, "recurring": 1,
                       "transfer": 0, "income_new": 1520.00, "expense_new": 1380.45},
            "warnings": ["3 lignes sans date ont été ignorées.", "  "]})"));
        QCOMPARE(p.format, "csv");
        QCOMPARE(p.layout, std::optional<QString>("bnp_paribas"));
        QCOMPARE(p.layoutName, std::optional<QString>("BNP Paribas"));
        QCOMPARE(p.encoding, "Windows-1252");
        QVERIFY(!p.needsMapping);
        QVERIFY(!p.mapping);
        QCOMPARE(p.statements.size(), size_t(2));
        // Ids are held as text whatever form they arrive in, so the number 12 reads as "12"; the
        // null id of the next statement gives no value rather than an empty or "0" text.
        QCOMPARE(p.statements[0].bankAccountId, std::optional<QString>("12"));
        QCOMPARE(p.statements[1].bankAccountId, std::nullopt);
        QCOMPARE(p.statements[1].accountNumber, "0009876");
        QCOMPARE(p.lines.size(), size_t(3));
        QCOMPARE(p.lines[0].status, LineStatus::ProbableDuplicate);
        QCOMPARE(p.lines[0].matchesTransactionId, std::optional<QString>("345"));
        QCOMPARE(p.lines[0].date, QDate(2026, 2, 1));
        QCOMPARE(p.lines[1].statement, 1);
        QCOMPARE(p.lines[1].row, 9);
        QCOMPARE(p.lines[1].externalId, std::optional<QString>("FIT-9"));
        QCOMPARE(p.lines[1].status, LineStatus::Recurring);
        // An unknown status is shown as new rather than dropped; a bad date stays visible as none.
        QCOMPARE(p.lines[2].status, LineStatus::New);
        QVERIFY(!p.lines[2].date.isValid());
        // The third line has no category in the JSON, and the reader falls back to "Autre".
        QCOMPARE(p.lines[2].category, "Autre");
        QCOMPARE(p.totals.newLines, 320);
        // The totals go through the same move to cents as the lines: 1380.45 becomes 138045.
        QCOMPARE(p.totals.expenseNew.cents(), qint64(138045));
        QCOMPARE(p.totals.incomeNew.cents(), qint64(152000));
        // The second warning in the sample is two spaces; blank warnings are dropped, so one
        // remains.
        QCOMPARE(p.warnings, QStringList{"3 lignes sans date ont été ignorées."});
        // The layout name, the format in capitals and the encoding are joined with a middle dot.
        QCOMPARE(detectedFileText(p), "BNP Paribas · CSV · Windows-1252");
    }

    void needsMappingPreview() {
        // An answer for a file whose layout was not recognised: the mapping is a proposal and
        // `columns` carries sample values. It has no `totals` key, and reading must still succeed.
        const ImportPreview p = ImportPreview::fromJson(parse(R"({
            "format": "csv", "layout": null, "layout_name": null, "encoding": "UTF-8",
            "needs_mapping": true,
            "mapping": {"delimiter": ",", "decimal": ".", "date_format": "yyyy-MM-dd",
                        "header_row": 1, "date_column": 0, "label_column": 1,
                        "debit_column": 3, "credit_column": 4},
            "columns": [{"name": "Quand", "samples": ["2026-01-02", "2026-01-03"]},
                        {"name": "Quoi", "samples": ["CAFE"]}],
            "statements": [], "lines": [], "warnings": []})"));
        QVERIFY(p.needsMapping);
        // Has to come before the `->` uses below, because the mapping is optional and reading
        // through an empty one is undefined.
        QVERIFY(p.mapping);
        QVERIFY(p.mapping->hasTwoAmountColumns());
        QCOMPARE(p.mapping->debitColumn, std::optional<int>(3));
        QCOMPARE(p.mapping->creditColumn, std::optional<int>(4));
        QCOMPARE(p.mapping->headerRow, 1);
        QCOMPARE(p.mapping->delimiter, ",");
        QCOMPARE(p.columns.size(), size_t(2));
        QCOMPARE(p.columns[0].name, "Quand");
        QCOMPARE(p.columns[0].samples, (QStringList{"2026-01-02", "2026-01-03"}));
        // With a null layout name the text starts at the format, with no stray separator in front.
        QCOMPARE(detectedFileText(p), "CSV · UTF-8");
    }

    // The mapping goes out with its keys in the server's order, one amount form or the other.
    void mappingJson_data() {
        // An index picks the mapping in the test body, so `ImportMapping` needs no metatype
        // declaration to pass through the table.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("json");
        // The unused amount form is left out of the body altogether rather than sent as null: no
        // debit or credit key here, and no `amount_column` in the next row.
        QTest::newRow("signed amount")
            << 0
            << R"({"delimiter":";","decimal":",","date_format":"dd/MM/yyyy","header_row":3,)"
               R"("date_column":0,"label_column":2,"amount_column":4})";
        QTest::newRow("debit and credit")
            << 1
            << R"({"delimiter":";","decimal":",","date_format":"dd/MM/yyyy","header_row":3,)"
               R"("date_column":0,"label_column":1,"debit_column":2,"credit_column":3})";
    }
    void mappingJson() {
        QFETCH(int, which);
        QFETCH(QString, json);
        const ImportMapping m = which == 0 ? signedMapping() : twoColumnMapping();
        QCOMPARE(dumped(m.toJson()), json);
        // Read back, it is the same mapping.
        QCOMPARE(ImportMapping::fromJson(Json::parse(json.toStdString())), std::optional(m));
    }

    void mappingProblems_data() {
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("amount");  // -1: debit and credit
        QTest::addColumn<int>("debit");
        QTest::addColumn<int>("credit");
        QTest::addColumn<bool>("fine");
        // The rows cover both amount forms, then clashes between roles. In "amount on the date",
        // for instance, date and amount are both column 0, which must be reported.
        QTest::newRow("three columns") << 0 << 1 << 2 << -1 << -1 << true;
        QTest::newRow("date read as label") << 1 << 1 << 2 << -1 << -1 << false;
        QTest::newRow("amount on the date") << 0 << 1 << 0 << -1 << -1 << false;
        QTest::newRow("debit and credit") << 0 << 1 << -1 << 2 << 3 << true;
        QTest::newRow("debit is credit") << 0 << 1 << -1 << 3 << 3 << false;
        QTest::newRow("credit on the label") << 0 << 1 << -1 << 2 << 1 << false;
        // Negative numbers leave a column unset, so -2 gives a debit column without its credit,
        // which is not a complete mapping.
        QTest::newRow("credit missing") << 0 << 1 << -1 << 2 << -2 << false;
    }
    void mappingProblems() {
        QFETCH(int, date);
        QFETCH(int, label);
        QFETCH(int, amount);
        QFETCH(int, debit);
        QFETCH(int, credit);
        QFETCH(bool, fine);
        ImportMapping m;
        m.dateColumn = date;
        m.labelColumn = label;
        if (amount >= 0) {
            m.amountColumn = amount;
        } else {
            // Makes sure the single-amount form is off before debit and credit are filled in,
            // whatever a fresh mapping starts with.
            m.amountColumn.reset();
            if (debit >= 0) m.debitColumn = debit;
            if (credit >= 0) m.creditColumn = credit;
        }
        // An empty problem text means the mapping can be used. The wording itself is not checked,
        // so it can change freely.
        QCOMPARE(m.problem().isEmpty(), fine);
    }

    void mappingWithoutColumnsIsNone() {
        // Three ways to get no mapping: JSON null, a date without label or amount, and a date and
        // label without an amount in either form.
        QVERIFY(!ImportMapping::fromJson(parse("null")));
        QVERIFY(!ImportMapping::fromJson(parse(R"({"delimiter":";","date_column":0})")));
        QVERIFY(!ImportMapping::fromJson(parse(R"({"date_column":0,"label_column":1})")));
    }

    void identifiers_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("json");
        // An id becomes a JSON number when that loses nothing; otherwise it stays text. As a
        // number, "007" would turn into 7 and no longer be the same id.
        QTest::newRow("decimal id as a number") << "12"
                                                << "12";
        QTest::newRow("leading zero kept as text") << "007"
                                                   << R"("007")";
        QTest::newRow("sign kept as text") << "-3"
                                           << R"("-3")";
        QTest::newRow("not a number") << "b1"
                                      << R"("b1")";
        // Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit value, so a number
        // could not hold this id exactly.
        QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                        << R"("99999999999999999999")";
    }
    void identifiers() {
        QFETCH(QString, id);
        QFETCH(QString, json);
        QCOMPARE(dumped(identifierJson(id)), json);
    }

    void previewAndImportBodies() {
        ImportRequest request;
        request.bankAccountId = "12";
        request.fileName = "relevé.csv";
        // The three bytes of "a;b" encode to the four characters "YTti", with no padding.
        request.content = "a;b";
        // With no mapping set, the body still carries the `mapping` key, as null. The accent in
        // the file name goes out as the character itself, not as an escape.
        QCOMPARE(dumped(previewBody(request)),
                 R"({"bank_account_id":12,"file_name":"relevé.csv","content_base64":"YTti",)"
                 R"("mapping":null})");

        request.mapping = twoColumnMapping();
        // Pairs of statement number and account id. The ids follow the same rule as above: "13" is
        // sent as a number, "b7" as text.
        request.accounts = {{1, "13"}, {2, "b7"}};
        // The first choice has no category, and its entry in the body then has no `category` key;
        // the second sends "Loisirs".
        const std::vector<LineChoice> choices{{0, 5, false, std::nullopt},
                                              {1, 2, true, QString("Loisirs")}};
        QCOMPARE(
            dumped(importBody(request, choices)),
            R"({"bank_account_id":12,"file_name":"relevé.csv","content_base64":"YTti",)"
            R"("mapping":{"delimiter":";","decimal":",","date_format":"dd/MM/yyyy",)"
            R"("header_row":3,"date_column":0,"label_column":1,"debit_column":2,)"
            R"("credit_column":3},"accounts":[{"statement":1,"bank_account_id":13},)"
            R"({"statement":2,"bank_account_id":"b7"}],"lines":[{"statement":0,"row":5,)"
            R"("include":false},{"statement":1,"row":2,"include":true,"category":"Loisirs"}]})");
        // Without a choice the server takes its defaults: no "lines" at all.
        QVERIFY(!importBody(request, {}).contains("lines"));
    }

    void statusWords_data() {
        QTest::addColumn<LineStatus>("status");
        QTest::addColumn<bool>("isIncome");
        QTest::addColumn<QString>("matched");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("ticked");
        // New lines are the ones ticked by default. The other four statuses start unticked, so a
        // line already recorded or expected is not added again unless the user asks for it.
        QTest::newRow("new") << LineStatus::New << false << ""
                             << "Nouvelle opération" << true;
        QTest::newRow("duplicate") << LineStatus::Duplicate << false << ""
                                   << "Déjà présente dans le compte" << false;
        QTest::newRow("probable duplicate")
            << LineStatus::ProbableDuplicate << false << ""
            << "Doublon probable : une opération du même montant existe à quelques jours près"
            << false;
        QTest::newRow("recurring, named")
            << LineStatus::Recurring << false << "Loyer"
            << "Correspond au prélèvement récurrent « Loyer » : l’opération prévue sera rapprochée"
            << false;
        // The direction picks "versement" instead of "prélèvement", and the spaces around the
        // matched name are trimmed before it is quoted.
        QTest::newRow("recurring income")
            << LineStatus::Recurring << true << " Salaire "
            << "Correspond au versement récurrent « Salaire » : l’opération prévue sera rapprochée"
            << false;
        // Without a matched name the sentence changes to "à un prélèvement récurrent", so no empty
        // quotes appear.
        QTest::newRow("recurring, unknown")
            << LineStatus::Recurring << false << ""
            << "Correspond à un prélèvement récurrent : l’opération prévue sera rapprochée"
            << false;
        QTest::newRow("transfer") << LineStatus::Transfer << true << ""
                                  << "Autre côté d’un virement déjà enregistré" << false;
    }
    void statusWords() {
        QFETCH(LineStatus, status);
        QFETCH(bool, isIncome);
        QFETCH(QString, matched);
        QFETCH(QString, sentence);
        QFETCH(bool, ticked);
        QCOMPARE(lineStatusExplanation(status, isIncome, matched), sentence);
        QCOMPARE(includedByDefault(status), ticked);
        // The key and its reader must stay in step: a status added to one and not the other would
        // fail to come back here.
        QCOMPARE(lineStatusFromKey(lineStatusKey(status)), std::optional(status));
    }

    void outcomeSentence_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("sentence");
        // Linked lines count as imported: 320 added and 1 linked give 321.
        QTest::newRow("many") << QByteArray(R"({"id":7,"added":320,"linked":1,"skipped":19})")
                              << "321 opérations importées, 19 déjà présentes";
        QTest::newRow("one each") << QByteArray(R"({"id":"7","added":1,"linked":0,"skipped":1})")
                                  << "1 opération importée, 1 déjà présente";
        // French uses the singular for zero, hence "0 opération importée". `linked` is missing
        // here and counts as 0.
        QTest::newRow("nothing new") << QByteArray(R"({"id":8,"added":0,"skipped":40})")
                                     << "0 opération importée, 40 déjà présentes";
        // Counts sent as text are read as numbers, so "2" gives the plural sentence.
        QTest::newRow("counts as texts") << QByteArray(R"({"id":9,"added":"2","skipped":"0"})")
                                         << "2 opérations importées, 0 déjà présente";
    }
    void outcomeSentence() {
        QFETCH(QByteArray, json);
        QFETCH(QString, sentence);
        const ImportOutcome outcome = ImportOutcome::fromJson(Json::parse(json.toStdString()));
        QVERIFY(!outcome.id.isEmpty());
        QCOMPARE(importOutcomeText(outcome), sentence);
    }

    void importEntries() {
        const ImportEntry e = ImportEntry::fromJson(
            parse(R"({"id": 7, "bank_account_id": 12, "file_name": "releve.ofx", "format": "ofx",)"
                  R"( "layout": null, "created_at": "2026-02-03T10:00:00Z", "added": 320,)"
                  R"( "linked": 1, "skipped": 19})"));
        QCOMPARE(e.id, "7");
        QCOMPARE(e.bankAccountId, std::optional<QString>("12"));
        QCOMPARE(e.fileName, "releve.ofx");
        // Both sides are compared in UTC, so the result does not depend on the time zone of the
        // machine running the test.
        QCOMPARE(e.createdAt.toUTC(), QDateTime(QDate(2026, 2, 3), QTime(10, 0), Qt::UTC));
        QCOMPARE(e.added, 320);
        QCOMPARE(e.linked, 1);
        QCOMPARE(e.skipped, 19);
    }

    void ruleBodyAndSentence_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sentence");
        // Unlike the mapping's unused columns, a missing bound is sent as null. The rule's `id` is
        // read but left out of the body.
        QTest::newRow("contains, no bounds")
            << QByteArray(R"({"id":3,"match":"contains","text":"CARTE","amount_min":null,)"
                          R"("amount_max":null,"category":"Alimentation","position":0})")
            << R"({"match":"contains","text":"CARTE","amount_min":null,"amount_max":null,)"
               R"("category":"Alimentation","position":0})"
            << "Libellé contient « CARTE » → Alimentation";
        // Bounds go out as decimal numbers, so 5 becomes 5.0, while the sentence shows two
        // decimals and a comma: 49.9 reads as 49,90 €.
        QTest::newRow("starts with, both bounds")
            << QByteArray(R"({"id":"4","match":"starts_with","text":"PRLV","amount_min":5,)"
                          R"("amount_max":49.9,"category":"Abonnement","position":2})")
            << R"({"match":"starts_with","text":"PRLV","amount_min":5.0,"amount_max":49.9,)"
               R"("category":"Abonnement","position":2})"
            << "Libellé commence par « PRLV », montant entre 5,00 € et 49,90 € → Abonnement";
        QTest::newRow("regex, a floor")
            << QByteArray(R"({"id":5,"match":"regex","text":"^TRAIN.*","amount_min":0.29,)"
                          R"("category":"Transport","position":1})")
            << R"({"match":"regex","text":"^TRAIN.*","amount_min":0.29,"amount_max":null,)"
               R"("category":"Transport","position":1})"
            << "Libellé correspond à l’expression « ^TRAIN.* », montant d’au moins 0,29 € → "
               "Transport";
        // The ceiling arrives as the text "800" and leaves as the number 800.0; the absent floor
        // becomes null.
        QTest::newRow("equals, a ceiling")
            << QByteArray(R"({"id":6,"match":"equals","text":"LOYER","amount_max":"800",)"
                          R"("category":"Logement","position":3})")
            << R"({"match":"equals","text":"LOYER","amount_min":null,"amount_max":800.0,)"
               R"("category":"Logement","position":3})"
            << "Libellé est exactement « LOYER », montant d’au plus 800,00 € → Logement";
    }
    void ruleBodyAndSentence() {
        QFETCH(QByteArray, json);
        QFETCH(QString, body);
        QFETCH(QString, sentence);
        const CategoryRule rule = CategoryRule::fromJson(Json::parse(json.toStdString()));
        // Checks that the id was read, since the body compared next does not contain it.
        QVERIFY(rule.id);
        QCOMPARE(dumped(ruleBody(rule)), body);
        QCOMPARE(ruleSentence(rule), sentence);
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The `.moc` include
// below is required because the `Q_OBJECT` class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestImportRecords)
#include "tst_imports_records.moc"
