// SPDX-License-Identifier: GPL-3.0-or-later
// Exports against a real server through the client's own code: a period of one account or of all
// of them downloaded as CSV, OFX and QIF into a file (whole, under the server's name made safe,
// the period's lines to the cent), each file taken back by the statement import (into its own
// accounts nothing is new; into someone else's empty account every line comes in); the refusals
// in the server's words, leaving no file; the export sheet over the real server; all of one's
// data as one JSON document; and the closing of the account, refused with a wrong password, then
// done, after which this computer has forgotten the sign-in and the PIN.
#include "app/api/api_client.h"
#include "app/api/request_bodies.h"
#include "app/common/errors.h"
#include "app/exports/export_file_name.h"
#include "app/exports/export_request.h"
#include "app/exports/export_sheet.h"
#include "app/exports/file_download.h"
#include "app/imports/import_api.h"
#include "app/platform/platform_services.h"
#include "app/security/app_lock.h"
#include "app/security/security_settings_state.h"
#include "app/ui/drop_down.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace mivelo;
using namespace mivelo::test;

namespace {

const QString kEmail = QStringLiteral("lea@exemple.fr");
const QString kPassword = QStringLiteral("motdepasse");
const QString kChecking = QStringLiteral("Compte Chèques");
const QString kSavings = QStringLiteral("Livret A");

// Exports ask for January and February 2026.
const QDate kFromMonth(2026, 1, 1);
const QDate kToMonth(2026, 2, 1);

struct Line {
    int account;  // 0: the checking account, 1: the savings account
    QDate date;
    const char* title;
    Money amount;
    bool income;
    const char* category;  // the name filed under ("Autre": none chosen)
};

// Lines on both sides of the period, two identical ones on one day, a title with the CSV
// delimiter, quotes and accents, longer than an OFX name holds, the period's very last day.
const Line kLines[] = {
    {0, QDate(2025, 12, 31), "CB MARCHÉ DE NOËL", 18.00_eur, false, "Alimentation"},
    {0, QDate(2026, 1, 5), "CB BOULANGERIE DU PORT", 4.20_eur, false, "Alimentation"},
    {0, QDate(2026, 1, 5), "CB BOULANGERIE DU PORT", 4.20_eur, false, "Alimentation"},
    {0, QDate(2026, 1, 10), "VIREMENT SALAIRE ATELIERS DU LAC", 2350.00_eur, true, "Revenus"},
    {0, QDate(2026, 1, 31), "PRLV SEPA ÉNERGIE DU VAL ; échéance « janvier »", 64.99_eur, false,
     "Logement"},
    {0, QDate(2026, 2, 28), "CB LIBRAIRIE DES QUAIS", 1019.90_eur, false, "Autre"},
    {0, QDate(2026, 3, 1), "PRLV SEPA MOBILE PLUS", 15.99_eur, false, "Abonnement"},
    {1, QDate(2026, 1, 15), "VERSEMENT LIVRET", 200.00_eur, true, "Revenus"},
    {1, QDate(2026, 2, 1), "INTÉRÊTS ACQUIS", 3.07_eur, true, "Revenus"},
    {1, QDate(2026, 2, 10), "FRAIS DE TENUE DE COMPTE", 0.50_eur, false, "Abonnement"},
};

bool inPeriod(const Line& line) {
    return line.date >= kFromMonth && line.date <= QDate(2026, 2, 28);
}

// A line as both sides can tell it: its day, title and signed amount, and its category if asked.
QString keyOf(const QDate& date, const QString& title, Money amount, bool income,
              const QString& category = {}) {
    return QStringLiteral("%1 %2 %3%4 %5")
        .arg(date.toString(Qt::ISODate), title, income ? "+" : "-", QString::number(amount.cents()),
             category)
        .trimmed();
}

// The period's lines of one account (0, 1) or of all (-1), in order.
QStringList expectedKeys(int account, bool withCategory) {
    QStringList keys;
    for (const Line& line : kLines)
        if (inPeriod(line) && (account < 0 || line.account == account))
            keys << keyOf(line.date, line.title, line.amount, line.income,
                          withCategory ? line.category : QString());
    keys.sort();
    return keys;
}

template <typename T>
T valueOf(Outcome<T> outcome) {
    if (!outcome.ok()) qFatal("%s", qPrintable(outcome.failureText()));
    return std::move(*outcome.value);
}

// How a person fills in the columns of a CSV file the import does not know.
ImportMapping exportedCsvColumns() {
    ImportMapping mapping;
    mapping.delimiter = ";";
    mapping.decimal = ",";
    mapping.dateFormat = "dd/MM/yyyy";
    mapping.headerRow = 0;
    mapping.dateColumn = 0;
    mapping.labelColumn = 1;
    mapping.amountColumn = 4;
    return mapping;
}

// What a download came to: the name it was saved under and the file's bytes, or why it failed.
struct Download {
    QString name;
    QByteArray bytes;
    QString failure;
};

// The download as the export sheet makes it: the head first, the server's name made safe, then
// the body into that name in `folder`.
Download downloadInto(ApiClient& api, const QString& path, ExportFormat format,
                      const QString& folder) {
    const QString fallback = defaultExportFileName(format);
    FileDownload download(api, path, fallback);
    if (format == ExportFormat::AllData)
        download.setBodyShape(FileDownload::BodyShape::JsonDocument);
    else if (format == ExportFormat::Ofx)
        download.setBodyShape(FileDownload::BodyShape::OfxDocument);
    Download result;
    const auto started = run(download.start());
    // In the words the sheet shows.
    const auto shown = [](const auto& outcome) {
        return userFacingText(outcome.failureText(), QStringLiteral("L’export a échoué."));
    };
    if (!started.ok()) return Download{{}, {}, shown(started)};
    if (!*started.value) return Download{{}, {}, QStringLiteral("cancelled")};
    result.name = exportFileName(**started.value, exportSuffix(format), fallback);
    const auto saved = run(download.saveTo(QDir(folder).filePath(result.name)));
    if (!saved.ok()) return Download{result.name, {}, shown(saved)};
    if (!*saved.value) return Download{result.name, {}, QStringLiteral("cancelled")};
    QFile file(QDir(folder).filePath(result.name));
    if (!file.open(QIODevice::ReadOnly)) return Download{result.name, {}, file.errorString()};
    result.bytes = file.readAll();
    return result;
}

// A text member of a row of the document; empty when it is no text.
QString text(const Json& row, const char* key) {
    const auto found = row.find(key);
    return found != row.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class RecordingUi : public SecuritySettingsUi {
public:
    QStringList messages;
    int signOuts = 0;
    void showMessage(const QString& text) override { messages.append(text); }
    void signedOut() override { ++signOuts; }
};

}  // namespace

class TestE2eExports : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    InMemorySecureStore otherSecure;
    InMemoryPreferencesStore otherPrefs;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ApiClient> other;  // someone else, whose empty accounts take the files
    QString accountIds[2];
    QString otherAccountId;  // someone else's, with a line of its own
    std::unique_ptr<QWidget> window;

    static std::unique_ptr<ApiClient> signUp(const ServerProcess& server, SecureStore& store,
                                             PreferencesStore& preferences, const QString& email,
                                             const QString& firstName) {
        auto client = std::make_unique<ApiClient>(server.baseUrl(), store, preferences);
        valueOf(run(client->registerUser(email, firstName, kPassword)));
        if (!client->isAuthenticated()) valueOf(run(client->login(email, kPassword)));
        return client;
    }
    static QString newAccount(ApiClient& client, const QString& name, Money initial) {
        return jsonTextForm(
            valueOf(run(client.createBank(bankBody(name, "Banque du Val", initial, std::nullopt))))
                .at("id"));
    }
    // The lines of one account as the server keeps them, as keys.
    static QStringList keysOf(ApiClient& client, const QString& account, bool withCategory) {
        QStringList keys;
        for (const Json& row : valueOf(run(client.getTransactions()))) {
            const Transaction line = Transaction::fromMap(row, QDateTime::currentDateTime());
            if (line.bankAccountId != account) continue;
            keys << keyOf(line.transactionDate.date(), line.title, line.amount, line.isIncome,
                          withCategory ? line.category : QString());
        }
        keys.sort();
        return keys;
    }
    int lineCount() { return int(valueOf(run(api->getTransactions())).size()); }
    // The account a statement of an exported file belongs to: OFX names it by its number, QIF by
    // its name; a file of one statement names none the import needs.
    QString accountOfStatement(const ImportStatement& statement) const {
        for (int i = 0; i < 2; ++i)
            if (statement.accountNumber == "MIVELO-" + accountIds[i] ||
                statement.accountNumber == (i == 0 ? kChecking : kSavings))
                return accountIds[i];
        return accountIds[0];
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = signUp(server, secure, prefs, kEmail, "Léa");
        other = signUp(server, otherSecure, otherPrefs, "zoe@exemple.fr", "Zoé");
        accountIds[0] = newAccount(*api, kChecking, 100_eur);
        accountIds[1] = newAccount(*api, kSavings, Money());
        otherAccountId = newAccount(*other, "Compte de Zoé", 50_eur);
        valueOf(run(other->createTransaction(transactionBody(
            "CB PHARMACIE", std::nullopt, 7.80_eur, false, QDate(2026, 1, 20), otherAccountId))));
        QHash<QString, QString> categories;
        for (const Json& row : valueOf(run(api->getCategories())))
            categories.insert(jsonTextForm(row.at("name")), jsonTextForm(row.at("id")));
        for (const Line& line : kLines) {
            std::optional<QString> category;
            if (!line.income && categories.contains(line.category))
                category = categories.value(line.category);
            valueOf(run(api->createTransaction(transactionBody(line.title, category, line.amount,
                                                               line.income, line.date,
                                                               accountIds[line.account]))));
        }
        QCOMPARE(keysOf(*api, accountIds[0], true).size(), qsizetype(7));
        // Every line filed where the fixture says: the checks below count on it.
        QStringList all = keysOf(*api, accountIds[0], true) + keysOf(*api, accountIds[1], true);
        all.sort();
        QStringList wanted;
        for (const Line& line : kLines)
            wanted << keyOf(line.date, line.title, line.amount, line.income, line.category);
        wanted.sort();
        QCOMPARE(all, wanted);
    }
    void cleanupTestCase() {
        window.reset();
        QTest::qWait(20);
        other.reset();
        api.reset();
        server.stop();
    }

    // The period's file lands whole under the server's name; the statement import finds all of it
    // already in the accounts it came from, and brings all of it into an empty account.
    void periodFileRoundTrip_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("account");  // -1: all
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("statements");
        const QString csvChecking = "Compte Chèques;";
        const QStringList outside = {"NOËL", "MOBILE PLUS"};
        const QStringList noSavings = outside + QStringList{"Livret A", "VERSEMENT LIVRET"};
        const QByteArray csvHead =
            "\xEF\xBB\xBF"
            "Date;Libellé;Catégorie;Compte;Montant;Note\r\n";
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
        const QStringList csvLines = {
            "\r\n05/01/2026;CB BOULANGERIE DU PORT;Alimentation;" + csvChecking + "-4,20;\r\n",
            "\r\n10/01/2026;VIREMENT SALAIRE ATELIERS DU LAC;Revenus;" + csvChecking +
                "2350,00;\r\n",
            "\r\n31/01/2026;\"PRLV SEPA ÉNERGIE DU VAL ; échéance « janvier »\";Logement;" +
                csvChecking + "-64,99;\r\n",
            "\r\n28/02/2026;CB LIBRAIRIE DES QUAIS;Autre;" + csvChecking + "-1019,90;\r\n"};
        const QStringList ofxLines = {
            "<DTSTART>20260101</DTSTART>\n<DTEND>20260228</DTEND>",
            "<DTPOSTED>20260105</DTPOSTED>\n<TRNAMT>-4.20</TRNAMT>",
            "<DTPOSTED>20260110</DTPOSTED>\n<TRNAMT>2350.00</TRNAMT>",
            "<DTPOSTED>20260228</DTPOSTED>\n<TRNAMT>-1019.90</TRNAMT>",
            // The balance at the period's end: the line before it counted, March's not.
            "<BALAMT>1338.71</BALAMT>\n<DTASOF>20260228</DTASOF>"};
        const QStringList qifLines = {
            "D05/01/2026\r\nT-4.20\r\nPCB BOULANGERIE DU PORT\r\nLAlimentation\r\n^\r\n",
            "D10/01/2026\r\nT2350.00\r\nPVIREMENT SALAIRE ATELIERS DU LAC\r\nLRevenus\r\n^\r\n",
            "D28/02/2026\r\nT-1019.90\r\nPCB LIBRAIRIE DES QUAIS\r\nLAutre\r\n^\r\n"};

        QTest::newRow("CSV, one account")
            << int(ExportFormat::Csv) << 0 << "mivelo-compte-cheques-2026-01-01-2026-02-28.csv"
            << csvHead << csvLines << noSavings << 1;
        QTest::newRow("CSV, all accounts")
            << int(ExportFormat::Csv) << -1 << "mivelo-tous-les-comptes-2026-01-01-2026-02-28.csv"
            << csvHead
            << csvLines +
                   QStringList{"\r\n15/01/2026;VERSEMENT LIVRET;Revenus;Livret A;200,00;\r\n",
                               "\r\n10/02/2026;FRAIS DE TENUE DE COMPTE;Abonnement;Livret A;"
                               "-0,50;\r\n"}
            << outside << 1;
        QTest::newRow("OFX, one account")
            << int(ExportFormat::Ofx) << 0 << "mivelo-compte-cheques-2026-01-01-2026-02-28.ofx"
            << xml << ofxLines << noSavings << 1;
        QTest::newRow("OFX, all accounts")
            << int(ExportFormat::Ofx) << -1 << "mivelo-tous-les-comptes-2026-01-01-2026-02-28.ofx"
            << xml
            << ofxLines + QStringList{"<DTPOSTED>20260201</DTPOSTED>\n<TRNAMT>3.07</TRNAMT>",
                                      "<BALAMT>202.57</BALAMT>"}
            << outside << 2;
        QTest::newRow("QIF, one account")
            << int(ExportFormat::Qif) << 0 << "mivelo-compte-cheques-2026-01-01-2026-02-28.qif"
            << QByteArray("!Type:Bank\r\n") << qifLines << noSavings << 1;
        QTest::newRow("QIF, all accounts")
            << int(ExportFormat::Qif) << -1 << "mivelo-tous-les-comptes-2026-01-01-2026-02-28.qif"
            << QByteArray("!Account\r\nNCompte Chèques\r\n")
            << qifLines + QStringList{"!Account\r\nNLivret A\r\nTBank\r\n^\r\n!Type:Bank\r\n",
                                      "D10/02/2026\r\nT-0.50\r\nPFRAIS DE TENUE DE COMPTE\r\n"
                                      "LAbonnement\r\n^\r\n"}
            << outside << 2;
    }
    void periodFileRoundTrip() {
        QFETCH(int, format);
        QFETCH(int, account);
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, absent);
        QFETCH(int, statements);
        const auto exportFormat = ExportFormat(format);
        ExportChoice choice;
        choice.format = exportFormat;
        if (account >= 0) choice.bankAccountId = accountIds[account];
        choice.fromMonth = kFromMonth;
        choice.toMonth = kToMonth;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        const Download file = downloadInto(*api, exportPath(choice), exportFormat, folder.path());
        QVERIFY2(file.failure.isEmpty(), qPrintable(file.failure));
        QCOMPARE(file.name, name);
        QCOMPARE(filesIn(folder.path()), QStringList{name});  // nothing left beside it
        QVERIFY2(file.bytes.startsWith(start), file.bytes.left(120));
        const QString text = QString::fromUtf8(file.bytes);
        for (const QString& piece : contains)
            QVERIFY2(text.contains(piece), qPrintable("missing: " + piece + "\n" + text));
        for (const QString& piece : absent)
            QVERIFY2(!text.contains(piece), qPrintable("found: " + piece + "\n" + text));
        if (exportFormat == ExportFormat::Ofx) QVERIFY(file.bytes.trimmed().endsWith("</OFX>"));

        ImportRequest request;
        request.fileName = file.name;
        request.content = file.bytes;
        if (exportFormat == ExportFormat::Csv) request.mapping = exportedCsvColumns();
        const QStringList wanted = expectedKeys(account, false);

        // Into the accounts it came from (a CSV file of every account names none of them: it
        // only goes into an empty one): every line already there, nothing added.
        if (!(exportFormat == ExportFormat::Csv && account < 0)) {
            request.bankAccountId = accountIds[std::max(account, 0)];
            ImportPreview preview = valueOf(run(previewStatement(*api, request)));
            QCOMPARE(int(preview.statements.size()), statements);
            request.bankAccountId = accountOfStatement(preview.statements[0]);
            for (const ImportStatement& statement : preview.statements)
                if (statement.statement > 0)
                    request.accounts.push_back(
                        {statement.statement, accountOfStatement(statement)});
            if (statements > 1) preview = valueOf(run(previewStatement(*api, request)));
            QCOMPARE(int(preview.lines.size()), int(wanted.size()));
            for (const PreviewLine& line : preview.lines)
                QVERIFY2(line.status == LineStatus::Duplicate,
                         qPrintable(line.title + " " + lineStatusKey(line.status)));
            QCOMPARE(preview.totals.newLines, 0);
            const int before = lineCount();
            const ImportOutcome outcome = valueOf(run(importStatement(*api, request, {})));
            QCOMPARE(outcome.added, 0);
            QCOMPARE(outcome.linked, 0);
            QCOMPARE(lineCount(), before);
        }

        // Into someone else's new account: every line with its day, title and amount, and its
        // category from a CSV or QIF file.
        const QString empty = newAccount(*other, "Vide " + name, Money());
        request.bankAccountId = empty;
        request.accounts.clear();
        const ImportPreview preview = valueOf(run(previewStatement(*other, request)));
        QCOMPARE(int(preview.statements.size()), statements);
        for (const ImportStatement& statement : preview.statements)
            if (statement.statement > 0) request.accounts.push_back({statement.statement, empty});
        const ImportOutcome outcome = valueOf(run(importStatement(*other, request, {})));
        QCOMPARE(outcome.added, int(wanted.size()));
        QCOMPARE(keysOf(*other, empty, false), wanted);
        if (exportFormat == ExportFormat::Ofx) return;  // OFX carries no category
        // The CSV file writes each line's category, yet the import of a CSV file of a layout it
        // does not know reads no category column: the lines come in under the default ones.
        if (exportFormat == ExportFormat::Csv)
            QEXPECT_FAIL("", "the CSV import reads no category from the exported file", Continue);
        QCOMPARE(keysOf(*other, empty, true), expectedKeys(account, true));
    }

    // A refusal of the server, in its words, before anything is written.
    void refusedExport_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The sheet never sends a period backwards; the server refuses it all the same.
        QTest::newRow("from after to")
            << "/export?format=csv&bank_account_id=all&from=2026-03-01&to=2026-01-31"
            << "La date « from » doit précéder la date « to » ou lui être égale.";
        ExportChoice unknown;
        unknown.format = ExportFormat::Ofx;
        unknown.bankAccountId = "987654";
        unknown.fromMonth = kFromMonth;
        unknown.toMonth = kToMonth;
        QTest::newRow("unknown account") << exportPath(unknown) << "Compte introuvable.";
        ExportChoice theirs;
        theirs.format = ExportFormat::Qif;
        theirs.bankAccountId = otherAccountId;
        QTest::newRow("someone else's account") << exportPath(theirs) << "Compte introuvable.";
    }
    void refusedExport() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const Download file = downloadInto(*api, path, ExportFormat::Csv, folder.path());
        QCOMPARE(file.failure, message);
        QVERIFY(file.name.isEmpty());
        QCOMPARE(filesIn(folder.path()), QStringList{});
        // The session is untouched by the refusal.
        QVERIFY(api->isAuthenticated());
        QVERIFY(run(api->getBanks()).ok());
    }

    // The sheet over the real server: the save dialog proposes the server's name, the file lands
    // where it was saved, whole, and the sheet says so.
    void exportThroughTheSheet_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("account");  // in the sheet's list: 0 is « Tous les comptes »
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("last");  // what the whole file ends with
        QTest::newRow("QIF of the checking account, January to February")
            << 2 << 1 << "mivelo-compte-cheques-2026-01-01-2026-02-28.qif"
            << "D28/02/2026\r\nT-1019.90\r\nPCB LIBRAIRIE DES QUAIS\r\nLAutre\r\n^\r\n";
        QTest::newRow("« Toutes mes données (JSON) »")
            << 3 << 0 << "mivelo-donnees-" + QDate::currentDate().toString(Qt::ISODate) + ".json"
            << "}";
    }
    void exportThroughTheSheet() {
        QFETCH(int, format);
        QFETCH(int, account);
        QFETCH(QString, name);
        QFETCH(QString, last);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        window = std::make_unique<QWidget>();
        window->resize(900, 760);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        std::vector<BankAccount> accounts;
        for (const Json& row : valueOf(run(api->getBanks())))
            accounts.push_back(BankAccount::fromMap(row));
        QCOMPARE(int(accounts.size()), 2);
        QCOMPARE(accounts[0].name, kChecking);
        QCoro::Task<> showing = showExportSheet(
            window.get(), ExportSetup{api.get(), accounts, kToMonth, QDate::currentDate()});
        ExportSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<ExportSheet*>()) && sheet->isVisible());
        find<DropDown>(sheet, "formatField")->setCurrentIndex(format);
        if (format != 3) {
            find<DropDown>(sheet, "accountField")->setCurrentIndex(account);
            QTest::mouseClick(
                find<QToolButton>(find<QWidget>(sheet, "fromMonth"), "previousMonthButton"),
                Qt::LeftButton);
        }
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = window->findChild<QFileDialog*>("exportFileDialog")) && dialog->isVisible(),
            10000);
        auto* fileName = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(fileName);
        QCOMPARE(fileName->text(), name);
        const QString path = folder.filePath(name);
        fileName->setText(path);
        QTest::keyClick(fileName, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<ExportSheet*>(), 15000);
        QTRY_COMPARE(barText(window.get()), "Export enregistré : " + name);
        QCOMPARE(filesIn(folder.path()), QStringList{name});
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        QVERIFY2(bytes.trimmed().endsWith(last.toUtf8().trimmed()), bytes.right(200));
        if (format == 3) QVERIFY(!Json::parse(bytes.toStdString(), nullptr, false).is_discarded());
        window.reset();
        QTest::qWait(20);
    }

    // « Toutes mes données »: one whole JSON document of every line, the rows referring to each
    // other by their ids as text, and no secret in it.
    void allDataDocument() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const Download file = downloadInto(*api, exportPath({ExportFormat::AllData, {}, {}, {}}),
                                           ExportFormat::AllData, folder.path());
        QVERIFY2(file.failure.isEmpty(), qPrintable(file.failure));
        QCOMPARE(file.name,
                 "mivelo-donnees-" + QDate::currentDate().toString(Qt::ISODate) + ".json");
        QCOMPARE(filesIn(folder.path()), QStringList{file.name});
        const Json document = Json::parse(file.bytes.toStdString(), nullptr, false);
        QVERIFY2(document.is_object(), file.bytes.left(200));
        QCOMPARE(document.value("format_version", 0), 1);
        QVERIFY(document.at("exported_at").is_string());
        QCOMPARE(QString::fromStdString(document.at("profile").value("email", "")), kEmail);
        QVERIFY(!document.at("profile").contains("password"));
        QVERIFY(!file.bytes.contains("$argon2"));
        QVERIFY(!file.bytes.contains(api->token().value_or("?").toUtf8()));

        QHash<QString, QString> accountNames;  // by id
        for (const Json& row : document.at("bank_accounts")) {
            QVERIFY(row.at("id").is_string());
            accountNames.insert(text(row, "id"), text(row, "name"));
        }
        QCOMPARE(accountNames.value(accountIds[0]), kChecking);
        QCOMPARE(accountNames.value(accountIds[1]), kSavings);
        QStringList keys;
        for (const Json& row : document.at("transactions")) {
            QVERIFY(row.at("id").is_string());
            const Money amount = Money::fromCents(row.at("amount_cents").get<qint64>());
            const QString account = text(row, "bank_account_id");
            keys << accountNames.value(account) + " " +
                        keyOf(QDate::fromString(text(row, "date"), Qt::ISODate), text(row, "title"),
                              amount, row.at("is_income").get<bool>(), text(row, "category_name"));
        }
        keys.sort();
        QStringList wanted;
        for (const Line& line : kLines)
            wanted << (line.account == 0 ? kChecking : kSavings) + " " +
                          keyOf(line.date, line.title, line.amount, line.income, line.category);
        wanted.sort();
        QCOMPARE(keys, wanted);
    }

    // Closing the account: a wrong password keeps everything and the session; the right one
    // deletes it on the server, and this computer forgets its sign-in and PIN.
    void closeAccount() {
        const QString email = QStringLiteral("hugo@exemple.fr");
        platform::setSecureStore(std::make_unique<InMemorySecureStore>());
        platform::setPreferences(std::make_unique<InMemoryPreferencesStore>());
        std::unique_ptr<ApiClient> hugo =
            signUp(server, platform::secureStore(), platform::preferences(), email, "Hugo");
        const QString account = newAccount(*hugo, "Compte de Hugo", 10_eur);
        valueOf(run(hugo->createTransaction(transactionBody("CB CINÉMA", std::nullopt, 9.50_eur,
                                                            false, QDate(2026, 2, 3), account))));
        QVERIFY(run(AppLock::setPin(email, "123456")).ok());
        const QString token = hugo->token().value_or(QString());
        QVERIFY(!token.isEmpty());
        const int othersLines = lineCount();

        RecordingUi ui;
        SecuritySettingsState state(*hugo, email, ui);
        using Result = SecuritySettingsState::Closing::Result;
        const auto wrong = run(state.closeAccount("pas le bon"));
        QVERIFY(wrong.ok());
        QCOMPARE(int(wrong.value->result), int(Result::WrongPassword));
        QCOMPARE(wrong.value->message, QString("Mot de passe incorrect."));
        QCOMPARE(ui.signOuts, 0);
        QVERIFY(hugo->isAuthenticated());
        QCOMPARE(keysOf(*hugo, account, false),
                 QStringList{keyOf(QDate(2026, 2, 3), "CB CINÉMA", 9.50_eur, false)});
        QVERIFY(valueOf(run(AppLock::hasPin(email))));

        const auto closed = run(state.closeAccount(kPassword));
        QVERIFY(closed.ok());
        QCOMPARE(int(closed.value->result), int(Result::Closed));
        QCOMPARE(closed.value->message, QString());
        QCOMPARE(ui.signOuts, 1);
        QCOMPARE(ui.messages, QStringList{"Votre compte a été supprimé."});
        QVERIFY(!hugo->isAuthenticated());
        QVERIFY(!valueOf(run(platform::secureStore().read("api_token"))));
        QVERIFY(!platform::preferences().getString("current_user_key"));
        QVERIFY(!valueOf(run(AppLock::hasPin(email))));

        // The old session is gone with the account, and the e-mail signs in no more.
        InMemorySecureStore staleSecure;
        InMemoryPreferencesStore stalePrefs;
        ApiClient stale(server.baseUrl(), staleSecure, stalePrefs);
        QVERIFY(run(stale.saveToken(token, email)).ok());
        QVERIFY(!run(stale.getTransactions()).ok());
        ApiClient again(server.baseUrl(), staleSecure, stalePrefs);
        const auto signIn = run(again.login(email, kPassword));
        QVERIFY(!signIn.ok());
        QCOMPARE(userFacingText(signIn.failureText(), {}),
                 QString("Adresse email ou mot de passe incorrect."));
        // Nobody else lost anything.
        QCOMPARE(lineCount(), othersLines);
        QVERIFY(api->isAuthenticated());
    }
};

QTEST_MAIN(TestE2eExports)
#include "tst_e2e_exports.moc"
