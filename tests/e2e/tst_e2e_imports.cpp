// SPDX-License-Identifier: GPL-3.0-or-later
// A bank's statement imported through the home screen against a real server, as a person does it:
// « Importer un relevé… » on the banks page, the file picked in the dialog, its preview (the
// bank's layout and encoding found, every line with its date, label, amount and status), the
// import, the account's balance after it; the same file again, in which every line is already
// there and nothing is added; then the import undone from the account's list of imports.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/request_bodies.h"
#include "app/banks/banks_month_page.h"
#include "app/imports/import_api.h"
#include "app/imports/import_history_dialog.h"
#include "app/imports/import_lines_model.h"
#include "app/imports/import_preview_sheet.h"
#include "app/startup/home_page.h"
#include "app/startup/mivelo_app.h"
#include "app/ui/busy_button.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/e2e/server_process.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/money_text.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// A current account's February as its bank exports it: Windows-1252, CRLF, account details above
// the header, debit and credit in two columns both written positive, labels over two lines, a
// thousands space, two identical tram tickets on one day.
const QString kStatement = QStringLiteral(MIVELO_E2E_DATA "/releve_compte_depot.csv");

struct Expected {
    QDate date;
    const char* title;
    Money amount;
    bool income;
};

const Expected kLines[] = {
    {QDate(2026, 2, 2), "PAIEMENT PAR CARTE X1234 BOULANGERIE DU PORT 01/02", 4.20_eur, false},
    {QDate(2026, 2, 3), "PRELEVEMENT ÉNERGIE DU VAL ÉCHÉANCE FÉVRIER", 64.00_eur, false},
    {QDate(2026, 2, 5), "VIREMENT EN VOTRE FAVEUR SALAIRE ATELIERS DU LAC", 2350.00_eur, true},
    {QDate(2026, 2, 7), "PAIEMENT PAR CARTE X1234 TRAM MÉTROPOLE", 1.70_eur, false},
    {QDate(2026, 2, 7), "PAIEMENT PAR CARTE X1234 TRAM MÉTROPOLE", 1.70_eur, false},
    {QDate(2026, 2, 12), "PAIEMENT PAR CARTE X1234 LIBRAIRIE DES QUAIS 11/02", 1019.90_eur, false},
};
constexpr int kLineCount = 6;

}  // namespace

class TestE2eImports : public QObject {
    Q_OBJECT
    ServerProcess server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    QString account;
    std::unique_ptr<MiveloApp> shell;
    HomePage* home = nullptr;
    BanksMonthPage* page = nullptr;

    std::vector<Json> serverLines() {
        Outcome<std::vector<Json>> lines = run(api->getTransactions());
        if (!lines.ok()) qFatal("GET /transactions: %s", qPrintable(lines.failureText()));
        return *lines.value;
    }
    QString shownBalance() const {
        return find<QLabel>(page->bankCards().front(), "bankBalance")->text();
    }
    // « Importer un relevé… » for the chosen account, the statement picked in the dialog; the
    // preview once the server has read the file.
    ImportPreviewSheet* openPreview() {
        QTest::mouseClick(find<QPushButton>(page, "importStatementButton"), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    dialog = shell->findChild<QFileDialog*>("statementFileDialog");
                    return dialog && dialog->isVisible();
                },
                5000))
            return nullptr;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return nullptr;
        name->setText(kStatement);
        QTest::keyClick(name, Qt::Key_Return);
        shell->activateWindow();
        ImportPreviewSheet* sheet = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    sheet = shell->findChild<ImportPreviewSheet*>();
                    return sheet && sheet->isVisible() && !sheet->isWorking() && sheet->preview();
                },
                15000))
            return nullptr;
        return sheet;
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
        qputenv("MIVELO_UPDATE_MANIFEST_URL",
                "http://127.0.0.1:1/manifest.json");  // nothing listens: no update
        QVERIFY(QFile::exists(kStatement));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        api = std::make_unique<ApiClient>(server.baseUrl(), secure, prefs);
        QVERIFY(run(api->registerUser("ines@exemple.fr", "Inès", "motdepasse")).ok());
        if (!api->isAuthenticated()) QVERIFY(run(api->login("ines@exemple.fr", "motdepasse")).ok());
        QVERIFY(run(api->createBank(
                        bankBody("Compte de dépôt", "Banque du Val", Money(), std::nullopt)))
                    .ok());
        const Outcome<std::vector<Json>> banks = run(api->getBanks());
        QVERIFY(banks.ok() && banks.value->size() == 1);
        account = BankAccount::fromMap(banks.value->front()).id.value_or(QString());
        QVERIFY(!account.isEmpty());

        shell = std::make_unique<MiveloApp>();
        home = new HomePage(*api, [] {});
        shell->resetTo(home);
        shell->resize(1280, 900);
        shell->show();
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!home->state().loading(), 10000);
        MessageBar::of(shell.get())->setAnimationDuration(std::chrono::milliseconds(10));
        QTest::mouseClick(find<QAbstractButton>(home, "tab1"), Qt::LeftButton);
        page = qobject_cast<BanksMonthPage*>(home->currentPage());
        QVERIFY(page);
        QCOMPARE(page->bankCards().size(), size_t(1));
        QTest::mouseClick(page->bankCards().front(), Qt::LeftButton);
        QCOMPARE(page->selectedBankId(), std::optional<QString>(account));
    }
    void cleanupTestCase() {
        shell.reset();
        QTest::qWait(50);  // the tasks woken by the window's end run to their end
        api.reset();
        server.stop();
    }

    // The preview shows every line as the bank wrote it, all new; the import books them all.
    void previewAndImport() {
        ImportPreviewSheet* sheet = openPreview();
        QVERIFY(sheet);
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QCOMPARE(find<QLabel>(sheet, "detectedFile")->text(),
                 QString("Crédit Agricole · CSV · Windows-1252"));
        const ImportPreview& preview = *sheet->preview();
        ImportLinesModel* model = sheet->lines();
        QCOMPARE(model->rowCount(), kLineCount);
        for (int i = 0; i < kLineCount; ++i) {
            const PreviewLine& line = model->line(i);
            const Expected& want = kLines[i];
            const QByteArray at = QByteArray::number(i);
            QVERIFY2(line.date == want.date, at);
            QCOMPARE(line.title, QString(want.title));
            QVERIFY2(line.amount == want.amount, at + " " + formatMoney(line.amount).toUtf8());
            QVERIFY2(line.isIncome == want.income, at);
            QVERIFY2(line.status == LineStatus::New, at);
        }
        QCOMPARE(preview.totals.newLines, kLineCount);
        QCOMPARE(preview.totals.incomeNew, 2350.00_eur);
        QCOMPARE(preview.totals.expenseNew, 1091.50_eur);
        snapshot(shell.get(), "import-preview-e2e");

        auto* button = find<BusyButton>(sheet, "importButton");
        QCOMPARE(button->text(), QString("Importer 6 opérations"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shell->findChild<ImportPreviewSheet*>(), 15000);
        QTRY_COMPARE(barText(shell.get()), QString("6 opérations importées, 0 déjà présente"));

        // On the server: the six lines, each from that import; on the screen, the balance.
        const std::vector<Json> lines = serverLines();
        QCOMPARE(int(lines.size()), kLineCount);
        QSet<QString> imports;
        for (const Json& line : lines) {
            QVERIFY(line.contains("import_id") && !line["import_id"].is_null());
            imports.insert(QString::fromStdString(line["import_id"].dump()));
        }
        QCOMPARE(imports.size(), qsizetype(1));
        QTRY_COMPARE(shownBalance(), formatMoney(1258.50_eur));
    }

    // The same statement again: the server knows every line, nothing is ticked, nothing added.
    void theSameFileAgainAddsNothing() {
        ImportPreviewSheet* sheet = openPreview();
        QVERIFY(sheet);
        const ImportPreview& preview = *sheet->preview();
        QCOMPARE(sheet->lines()->rowCount(), kLineCount);
        for (int row = 0; row < kLineCount; ++row)
            QVERIFY2(sheet->lines()->line(row).status == LineStatus::Duplicate,
                     qPrintable(sheet->lines()->line(row).title));
        QCOMPARE(preview.totals.newLines, 0);
        QCOMPARE(preview.totals.duplicates, kLineCount);
        for (int row = 0; row < kLineCount; ++row) QVERIFY(!sheet->lines()->isIncluded(row));
        QVERIFY(!find<BusyButton>(sheet, "importButton")->isEnabled());
        tryToDismiss(sheet, "escape");
        QTRY_VERIFY(!shell->findChild<ImportPreviewSheet*>());

        // Sent all the same, the server adds nothing of it.
        QFile file(kStatement);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ImportRequest request;
        request.bankAccountId = account;
        request.fileName = "releve_compte_depot.csv";
        request.content = file.readAll();
        const Outcome<ImportOutcome> again = run(importStatement(*api, request, {}));
        QVERIFY2(again.ok(), qPrintable(again.failureText()));
        QCOMPARE(again.value->added, 0);
        QCOMPARE(again.value->skipped, kLineCount);
        QCOMPARE(int(serverLines().size()), kLineCount);
    }

    // « Relevés importés » in the account's menu: the import that added the lines, undone after a
    // confirmation; the lines leave the server and the balance goes back.
    void undoFromTheAccountsImports() {
        QTest::mouseClick(find<QToolButton>(page->bankCards().front(), "bankMenuButton"),
                          Qt::LeftButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = page->findChild<QMenu*>("bankMenu")) && menu->isVisible());
        QAction* entry = menu->findChild<QAction*>("importsHistoryAction");
        QVERIFY(entry);
        entry->trigger();
        menu->close();
        ImportHistoryDialog* history = nullptr;
        QTRY_VERIFY((history = shell->findChild<ImportHistoryDialog*>()) && history->isVisible());
        QTRY_VERIFY(!history->entries().empty());
        int row = -1;
        for (size_t i = 0; i < history->entries().size(); ++i)
            if (history->entries()[i].added == kLineCount) row = int(i);
        QVERIFY(row >= 0);
        QCOMPARE(history->entries()[size_t(row)].fileName, QString("releve_compte_depot.csv"));
        history->list()->setCurrentIndex(history->list()->model()->index(row, 0));
        QTest::mouseClick(history->undoButton(), Qt::LeftButton);
        ConfirmDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = shell->findChild<ConfirmDialog*>()) && confirm->isVisible());
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(barText(shell.get()),
                                  QString("Import annulé : 6 opérations retirées."), 15000);
        QVERIFY(serverLines().empty());
        QTRY_COMPARE(shownBalance(), formatMoney(Money()));
        QTest::mouseClick(find<QPushButton>(history, "closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!shell->findChild<ImportHistoryDialog*>());
        QTRY_VERIFY(!home->isSheetOpen());
    }
};

QTEST_MAIN(TestE2eImports)
#include "tst_e2e_imports.moc"
