// SPDX-License-Identifier: GPL-3.0-or-later
// The statement preview sheet over the stub server, driven as a person would: the preview read and
// shown, lines ticked and a category changed from the keyboard, the import with its message and
// its undo, a server's refusal told in the sheet with nothing lost, a reply that comes back after
// the sheet has gone, the column step of an unknown CSV file, the account of each statement, and
// the list of imports with its undo.
#include "app/api/formatting.h"
#include "app/imports/import_history_dialog.h"
#include "app/imports/import_lines_model.h"
#include "app/imports/import_lines_view.h"
#include "app/imports/import_mapping_widget.h"
#include "app/imports/import_preview_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/form_error.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"
#include "tests/ui/ui_test_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// The stub's replies are written by hand, so these bytes do not decide which lines appear. They
// serve to check that the content sent, once decoded from base64, is the same to the byte.
const QByteArray kFile =
    "Date operation;Libelle court;Type operation;Libelle operation;Montant\r\n"
    "01/02/2026;CARTE;CB;CARTE X1234 BOULANGERIE;-4,20\r\n";

// One line as the server would describe it: status holds the word used in the JSON reply, and
// amount is positive whichever way the money goes, with income giving the direction.
struct Sample {
    const char* title;
    double amount;
    bool income;
    const char* category;
    const char* status;
};

// A month of a current account as a bank lists it: 30 lines, most of them new, two already there,
// a probable duplicate and the rent matching its planned line.
const Sample kMonth[] = {
    {"VIR SEPA SALAIRE ATELIERS DU LAC", 2350.00, true, "Revenus", "new"},
    {"PRLV SEPA LOYER SCI DES TILLEULS", 780.00, false, "Logement", "recurring"},
    {"CARTE X1234 BOULANGERIE DU PORT", 4.20, false, "Alimentation", "new"},
    {"CARTE X1234 EPICERIE DU CENTRE", 37.85, false, "Alimentation", "new"},
    {"CARTE X1234 TRAINS EN LIGNE", 54.00, false, "Transport", "new"},
    {"PRLV SEPA MOBILE PLUS", 15.99, false, "Abonnement", "duplicate"},
    {"CARTE X1234 PHARMACIE CENTRALE", 12.40, false, "Autre", "new"},
    {"CARTE X1234 TRAM METROPOLE", 1.70, false, "Transport", "new"},
    {"CARTE X1234 TRAM METROPOLE", 1.70, false, "Transport", "new"},
    {"VIR SEPA REMBOURSEMENT ASSURANCE MALADIE", 18.50, true, "Revenus", "new"},
    {"CARTE X1234 MARCHE SAINT-BRUNO", 23.10, false, "Alimentation", "new"},
    {"PRLV SEPA ENERGIE DU VAL", 64.00, false, "Logement", "new"},
    {"CARTE X1234 LIBRAIRIE DES QUAIS", 19.90, false, "Loisirs", "new"},
    {"RETRAIT DAB GRENOBLE VICTOR HUGO", 40.00, false, "Autre", "new"},
    {"CARTE X1234 CINEMA LES ARCADES", 7.50, false, "Loisirs", "probable_duplicate"},
    {"PRLV SEPA VIDEO A LA DEMANDE", 13.49, false, "Abonnement", "duplicate"},
    {"CARTE X1234 MARCHE BIO DU COIN", 28.35, false, "Alimentation", "new"},
    {"VIR SEPA DE MME DUPONT LEA", 60.00, true, "Virement", "new"},
    {"CARTE X1234 SPORTS ET NATURE", 49.99, false, "Loisirs", "new"},
    {"CARTE X1234 BOULANGERIE DU PORT", 3.10, false, "Alimentation", "new"},
    {"PRLV SEPA ASSURANCE HABITATION", 21.30, false, "Logement", "new"},
    {"CARTE X1234 STATION DU PONT", 62.45, false, "Transport", "new"},
    {"COTISATION CARTE VISA", 4.50, false, "Autre", "new"},
    {"CARTE X1234 SURGELES DU MONT", 16.80, false, "Alimentation", "new"},
    {"CARTE X1234 RESTAURANT LA FOURCHETTE", 32.00, false, "Loisirs", "new"},
    {"VIR SEPA LIVRET A", 150.00, false, "Transfert bancaire", "new"},
    {"CARTE X1234 BOUTIQUE EN LIGNE", 24.99, false, "Autre", "new"},
    {"CARTE X1234 EPICERIE DU CENTRE", 11.62, false, "Alimentation", "new"},
    {"PRLV SEPA MUTUELLE", 38.00, false, "Autre", "new"},
    {"CARTE X1234 MAISON DE LA CULTURE", 89.00, false, "Loisirs", "new"},
};
// These two figures must follow kMonth: 30 entries, less two duplicates, one probable duplicate
// and one recurring, leave 26 new. The line count and totals written out in monthPreview() have to
// change with them.
constexpr int kMonthLines = 30;
constexpr int kMonthNew = 26;

// Writes kMonth as the inside of a JSON array, without its brackets, so that a second statement's
// lines can be joined on with a comma. Rows start at 2, the header being row 1, and dates run day
// by day from 1 February to 2 March 2026.
QByteArray monthLines(int statement = 0) {
    QByteArray lines;
    for (int i = 0; i < kMonthLines; ++i) {
        const Sample& s = kMonth[i];
        if (!lines.isEmpty()) lines += ',';
        // The first four values go in one at a time; the last five go in with a single call, which
        // fills its places in one pass, so a percent sign in a title would not be taken for a
        // place. The recurring line gets match 345, titled "Loyer" in setup().
        lines += QString(R"({"statement":%1,"row":%2,"date":"%3","amount":%4,"is_income":%5,)"
                         R"("title":"%6","external_id":null,"category":"%7","status":"%8",)"
                         R"("matches_transaction_id":%9})")
                     .arg(statement)
                     .arg(i + 2)
                     .arg(dateKey(QDate(2026, 2, 1).addDays(i)))
                     .arg(s.amount, 0, 'f', 2)
                     .arg(s.income ? "true" : "false", s.title, s.category, s.status,
                          QString(s.status) == "recurring" ? "\"345\"" : "null")
                     .toUtf8();
    }
    return lines;
}

// A complete preview reply for account 12, whose layout is recognised. Other tests change it by
// replacing exact pieces of this text, and a replace that finds nothing does so silently: editing
// the wording or the spacing here can leave them working on an unchanged reply.
QByteArray monthPreview() {
    return R"({"format":"csv","layout":"bnp_paribas","layout_name":"BNP Paribas",)"
           R"("encoding":"Windows-1252","needs_mapping":false,"mapping":null,"columns":[],)"
           R"("statements":[{"statement":0,"account_number":"00012345678","bank_account_id":"12",)"
           R"("lines":30}],"lines":[)" +
           monthLines() +
           R"(],"totals":{"new":26,"duplicate":2,"probable_duplicate":1,"recurring":1,)"
           R"("transfer":0},"warnings":[]})";
}

// An unknown CSV: the columns with their first values, and the mapping last used for the account.
const QByteArray kNeedsMapping = R"({"format":"csv","layout":null,"layout_name":null,
    "encoding":"ISO-8859-15","needs_mapping":true,
    "mapping":{"delimiter":";","decimal":",","date_format":"dd/MM/yyyy","header_row":2,
               "date_column":0,"label_column":1,"debit_column":2,"credit_column":3},
    "columns":[{"name":"Date","samples":["02/01/2026","03/01/2026","05/01/2026"]},
               {"name":"Libellé","samples":["CB BOULANGERIE","PRLV ENERGIE","VIR SALAIRE"]},
               {"name":"Débit","samples":["-4,20","-64,00",""]},
               {"name":"Crédit","samples":["","","2350,00"]},
               {"name":"Solde","samples":["1204,10","1140,10","3490,10"]}],
    "statements":[],"lines":[],"warnings":[]})";

// A bank account with just the fields that these tests give it; the name and the bank appear
// together in the account choices, as in "Compte courant · Banque du Parc".
BankAccount account(const char* id, const char* name, const char* bank) {
    BankAccount a;
    a.id = QString(id);
    a.name = name;
    a.bankName = bank;
    return a;
}

// The expected strings list keys alphabetically, the order in which this type writes them once
// parsed, whatever order was sent. Where the order sent matters, as for the mapping, the test
// looks at the raw body instead.
Json bodyOf(const RecordedRequest& request) { return Json::parse(request.body.toStdString()); }
// Dumping keeps the JSON type visible: a number reads 12, a string reads "12" with its quotes. The
// comparisons on account ids therefore also check that they leave as numbers, though the replies
// give them as strings.
QString text(const Json& value) { return QString::fromStdString(value.dump()); }

// Wraps the history's task, which yields nothing, in one that yields Done, so the test can hold it
// in a Started<Done> and ask whether the dialog has closed. The window and the client are held by
// reference and must outlive the task.
QCoro::Task<Done> historyClosed(QWidget* over, ApiClient& api, std::function<void()> changed) {
    QCoro::Task<> showing =
        showImportHistory(over, api, "12", "Compte courant", std::move(changed));
    co_await showing;
    co_return Done{};
}

}  // namespace

// Drives the sheet in a real window against a stub server. A test queues the replies first, starts
// the task that shows the sheet, acts on its widgets, then reads the requests recorded and the
// task's result. SignedInStub provides the stub and the client used throughout.
class TestImportSheet : public QObject, protected SignedInStub {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Counts the calls to the callback given in setup(), by which the sheet tells its caller that
    // the account's operations have changed. A refused or abandoned import must leave it at zero.
    int changedCalls = 0;

    // The usual context of an import: three accounts, the categories and the planned operation
    // 345. An empty account id stands for a file opened without an account, which makes the sheet
    // begin with its account step.
    ImportSetup setup(QString accountId = "12") {
        ImportSetup s;
        s.bankAccountId = std::move(accountId);
        s.fileName = "releve-fevrier.csv";
        s.content = kFile;
        s.accounts = {account("12", "Compte courant", "Banque du Parc"),
                      account("13", "Livret A", "Banque du Parc"),
                      account("14", "Compte joint", "Caisse du Val")};
        s.categories = {"Alimentation", "Logement", "Transport", "Abonnement", "Loisirs"};
        s.transactionTitles = {{"345", "Loyer"}};
        // The callback captures this, so it must not be called once the test object has gone;
        // init() sets the counter back to zero between tests.
        s.changed = [this] { ++changedCalls; };
        return s;
    }
    // Finds the sheet once it is visible, without waiting for the server, so a test can look at
    // the sheet while it is still reading.
    ImportPreviewSheet* shownSheet() {
        ImportPreviewSheet* sheet = nullptr;
        // The QTRY macros leave with a bare return on failure, which a function returning a
        // pointer cannot contain; the lambda gives them a void function to leave. The failure is
        // recorded but the caller goes on, so callers check the pointer themselves.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (sheet = window->findChild<ImportPreviewSheet*>()) && sheet->isVisible(), 3000);
        }();
        return sheet;
    }
    // The sheet once the server has answered and nothing is under way.
    ImportPreviewSheet* settledSheet() {
        ImportPreviewSheet* sheet = shownSheet();
        if (!sheet) return nullptr;
        // Returns null on a timeout, so that the caller's QVERIFY fails there and the test does
        // not go on with a sheet still at work.
        if (!QTest::qWaitFor([sheet] { return !sheet->isWorking(); }, 5000)) return nullptr;
        return sheet;
    }
    // The method and path of every request so far, in order. Comparing the whole list also catches
    // a request sent twice or one that should not have left.
    QStringList calls() const {
        QStringList list;
        for (const auto& r : stub->requests())
            list.append(QString::fromUtf8(r.method + " " + r.path));
        return list;
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // Ten milliseconds for opening and closing keeps the waits short while the animations
        // still run, so the sheet goes through its usual steps.
        ModalLayer::setAnimationDurations(10, 10);
    }

    void init() {
        QVERIFY(signIn());
        window = std::make_unique<QWidget>();
        window->resize(1180, 900);
        window->show();
        // Keys and focus depend on a window that is really shown, so each test waits for the
        // window to be exposed before going on.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        MessageBar::of(window.get())->setAnimationDuration(std::chrono::milliseconds(10));
        changedCalls = 0;
    }
    void cleanup() {
        // The window takes its sheet with it. It goes before signOff() because the sheet was given
        // the client of that session.
        window.reset();
        signOff();
    }

    // Read, ticked and edited from the keyboard, imported with Enter, told and undone.
    void previewImportAndUndo() {
        // The reply is queued before the sheet starts, since the sheet asks for the preview as
        // soon as it opens with an account.
        stub->enqueue(StubReply::json(200, monthPreview()));
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        ImportPreviewSheet* sheet = settledSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QCOMPARE(calls(), QStringList{"POST /api/imports/preview"});
        const Json sent = bodyOf(stub->requests()[0]);
        QCOMPARE(text(sent["bank_account_id"]), "12");
        QCOMPARE(text(sent["file_name"]), R"("releve-fevrier.csv")");
        // The file travels as base64 inside the JSON; decoding it must give back kFile exactly,
        // line ends included.
        QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(sent["content_base64"])), kFile);
        // On a first reading no column choice exists yet, so the mapping is sent as null and the
        // server is left to recognise the layout.
        QVERIFY(sent["mapping"].is_null());

        QCOMPARE(find<QLabel>(sheet, "detectedFile")->text(), "BNP Paribas · CSV · Windows-1252");
        QCOMPARE(find<QLabel>(sheet, "importSummary")->text(),
                 "30 lignes : 26 nouvelles, 2 déjà présentes, 1 doublon probable, 1 opération "
                 "prévue");
        auto* table = find<ImportLinesView>(sheet, "importLines");
        auto* button = find<BusyButton>(sheet, "importButton");
        ImportLinesModel* lines = sheet->lines();
        QCOMPARE(lines->rowCount(), kMonthLines);
        // The label is compared with the sheet's own function and then with the written text: the
        // first ties the button to the count of new lines, the second fixes the French wording.
        QCOMPARE(button->text(), ImportPreviewSheet::importLabel(kMonthNew));
        QCOMPARE(button->text(), "Importer 26 opérations");
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(find<QLabel>(sheet, "statusExplanation")->text(),
                 "Nouvelle opération · sera importée");
        snapshot(window.get(), "import-preview");

        // Space unticks the first line, whatever the column; the button follows.
        table->setCurrentIndex(lines->index(0, ImportLinesModel::LabelColumn));
        QTest::keyClick(table, Qt::Key_Space);
        QVERIFY(!lines->isIncluded(0));
        QCOMPARE(button->text(), "Importer 25 opérations");
        // A click on the status cell ticks and unticks as well.
        const QRect fourth = table->visualRect(lines->index(3, ImportLinesModel::StatusColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, fourth.center());
        QVERIFY(!lines->isIncluded(3));
        QCOMPARE(button->text(), "Importer 24 opérations");
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, fourth.center());
        QVERIFY(lines->isIncluded(3));
        // The rent's line is explained and ticked the same way.
        table->setCurrentIndex(lines->index(1, ImportLinesModel::DateColumn));
        QCOMPARE(find<QLabel>(sheet, "statusExplanation")->text(),
                 "Correspond au prélèvement récurrent « Loyer » : l’opération prévue sera "
                 "rapprochée · ne sera pas importée");
        // Enter edits the category of the current line with the drop-down of categories.
        table->setCurrentIndex(lines->index(2, ImportLinesModel::StatusColumn));
        QTest::keyClick(table, Qt::Key_Return);
        QComboBox* editor = nullptr;
        // The view creates the editor when editing starts, so it is looked up again on each try
        // until it exists and is visible.
        QTRY_VERIFY((editor = table->findChild<QComboBox*>("categoryEditor")) &&
                    editor->isVisible());
        QVERIFY(editor->findText("Loisirs") >= 0);
        editor->setCurrentIndex(editor->findText("Loisirs"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit may reach the model after the key press has returned, so the category is polled
        // and not read at once.
        QTRY_COMPARE(lines->category(2), "Loisirs");

        // Tab goes from the table to the actions and round to the account; Enter on the import
        // button imports.
        table->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Each Tab goes to whichever widget then has the focus, as a keyboard would. Four steps
        // make the full round and end on the table, which the two backward steps below start from.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited,
                 (QStringList{"cancelButton", "importButton", "statementAccount0", "importLines"}));
        // These numbers fit the ticks: 25 lines are sent for import, 24 of them added and one
        // linked to an existing operation, and 5 of the 30 are left out.
        stub->enqueue(StubReply::json(201, R"({"id":7,"added":24,"linked":1,"skipped":5})"));
        // Shift+Tab twice walks back from the table through the account choice to the import
        // button, which also checks the order in reverse.
        QTest::keyClick(table, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(shown.done(), 5000);
        QVERIFY(shown.result());
        // The server answers with the number 7 and the outcome holds it as a string, the form used
        // to build the path of the undo.
        QCOMPARE(shown.result()->id, "7");
        QCOMPARE(calls(), (QStringList{"POST /api/imports/preview", "POST /api/imports"}));
        const Json imported = bodyOf(stub->requests()[1]);
        QCOMPARE(text(imported["bank_account_id"]), "12");
        // Two lines out of thirty are sent. Row 2 is index 0, unticked; row 4 is index 2, with its
        // new category. Index 3, unticked then ticked again, is back at its default and is absent.
        QCOMPARE(text(imported["lines"]),
                 R"([{"include":false,"row":2,"statement":0},)"
                 R"({"category":"Loisirs","include":true,"row":4,"statement":0}])");
        QCOMPARE(changedCalls, 1);

        // The message bar tells it and offers the undo.
        MessageBar* bar = MessageBar::existing(window.get());
        QVERIFY(bar);
        // The count told is added plus linked, 24 + 1 = 25; skipped lines are given as already
        // present.
        QTRY_COMPARE(bar->currentText(), "25 opérations importées, 5 déjà présentes");
        QCOMPARE(bar->currentActionLabel(), "Annuler l’import");
        QTRY_VERIFY(bar->actionButton()->isVisible());
        stub->enqueue(StubReply::json(200, R"({"removed":24})"));
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        // The undo tells the number that the server says it removed, 24, not the 25 announced
        // before: the linked operation is not among those removed.
        QTRY_COMPARE(bar->currentText(), "Import annulé : 24 opérations retirées.");
        QCOMPARE(stub->requests().last().method, QByteArray("DELETE"));
        QCOMPARE(stub->requests().last().path, QByteArray("/api/imports/7"));
        // The callback runs once for the import and once more for the undo, as both change the
        // account.
        QCOMPARE(changedCalls, 2);
        // Once used, the undo button goes away, so the same import cannot be undone twice from the
        // bar.
        QVERIFY(!bar->actionButton()->isVisible());
    }

    // A refused import is told in the sheet, which keeps every tick and edit; a second try works.
    void refusedImportKeepsEverything() {
        stub->enqueue(StubReply::json(200, monthPreview()));
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        ImportPreviewSheet* sheet = settledSheet();
        QVERIFY(sheet);
        ImportLinesModel* lines = sheet->lines();
        // Index 5 is a duplicate, so ticking it brings the count from 26 to 27; the category of
        // index 3 is a second change. Both must survive the refusal below.
        lines->setIncluded(5, true);
        lines->setCategory(3, "Loisirs");
        auto* button = find<BusyButton>(sheet, "importButton");
        QCOMPARE(button->text(), "Importer 27 opérations");

        StubReply refused = StubReply::json(
            400, R"({"error":"Le nombre maximal d’opérations est atteint (10000)."})");
        // The delay keeps the request under way long enough for the working state to be seen; an
        // instant reply could end it before the checks run.
        refused.delayMs = 300;
        stub->enqueue(refused);
        QTest::mouseClick(button, Qt::LeftButton);
        // While the server works: a progress bar, and no way to leave the sheet.
        QTRY_VERIFY(sheet->isWorking());
        QVERIFY(find<QWidget>(sheet, "importProgress")->isVisible());
        QCOMPARE(find<QLabel>(sheet, "importProgressText")->text(), "Import des opérations…");
        QCOMPARE(sheetDismissProblem(sheet), QString());

        QTRY_VERIFY_WITH_TIMEOUT(!sheet->isWorking(), 5000);
        // The refusal must not close the sheet: its task is still pending and the button is
        // enabled again.
        QVERIFY(!shown.done());
        QCOMPARE(sheet->errorText(),
                 "L’import n’a pas abouti : Le nombre maximal d’opérations est atteint (10000).");
        QVERIFY(!find<QWidget>(sheet, "importProgress")->isVisible());
        QCOMPARE(lines->includedCount(), 27);
        QCOMPARE(lines->category(3), "Loisirs");
        QVERIFY(button->isEnabled());
        // Nothing was imported, so the caller is not told of a change and the message bar stays
        // empty; the refusal appears in the sheet alone.
        QCOMPARE(changedCalls, 0);
        QCOMPARE(barText(window.get()), QString());

        stub->enqueue(StubReply::json(201, R"({"id":8,"added":27,"linked":0,"skipped":3})"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.done(), 5000);
        const Json body = bodyOf(stub->requests().last());
        // The second try sends the same two departures from the defaults as the first: the ticked
        // duplicate and the changed category.
        QCOMPARE(body["lines"].size(), size_t(2));
        QTRY_COMPARE(barText(window.get()), "27 opérations importées, 3 déjà présentes");
    }

    // A file the server cannot read: its French sentence in the sheet, and a second try.
    void refusedFileIsToldAndTriedAgain() {
        stub->enqueue(StubReply::json(
            400,
            R"({"error":"Ce fichier n’est pas un relevé bancaire : aucune ligne datée n’a été trouvée."})"));
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        ImportPreviewSheet* sheet = settledSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->errorText(),
                     "Ce fichier n’est pas un relevé bancaire : aucune ligne "
                     "datée n’a été trouvée.");
        // With no lines to import, the main button offers another reading and the other one
        // closes; once a preview arrives, both go back to their usual words.
        auto* button = find<BusyButton>(sheet, "importButton");
        QCOMPARE(button->text(), "Réessayer");
        QVERIFY(button->isEnabled());
        QCOMPARE(find<QPushButton>(sheet, "cancelButton")->text(), "Fermer");

        stub->enqueue(StubReply::json(200, monthPreview()));
        QTest::mouseClick(button, Qt::LeftButton);
        // The rows are awaited first because the sheet may not yet be at work just after the
        // click, when a check of isWorking() alone could pass too early.
        QTRY_COMPARE(sheet->lines()->rowCount(), kMonthLines);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(sheet->errorText(), QString());
        QCOMPARE(button->text(), "Importer 26 opérations");
        QCOMPARE(find<QPushButton>(sheet, "cancelButton")->text(), "Annuler");
        QTest::keyClick(find<QPushButton>(sheet, "cancelButton"), Qt::Key_Escape);
        QTRY_VERIFY(shown.done());
        // A sheet closed without importing ends its task with an empty result, which is how the
        // caller tells it from an import.
        QVERIFY(!shown.result());
    }

    // The sheet left while the server reads the file, by Escape or with its window: the late
    // answer touches nothing.
    void replyAfterTheSheetHasGone_data() {
        QTest::addColumn<bool>("windowClosed");
        QTest::newRow("escape") << false;
        QTest::newRow("window gone") << true;
    }
    void replyAfterTheSheetHasGone() {
        QFETCH(bool, windowClosed);
        StubReply late = StubReply::json(200, monthPreview());
        late.delayMs = 400;
        stub->enqueue(late);
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        // shownSheet() and not settledSheet(): the test has to act while the reply is still 400 ms
        // away.
        ImportPreviewSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->isWorking());
        QCOMPARE(find<QLabel>(sheet, "importProgressText")->text(), "Lecture du relevé…");
        // The QPointer turns null when the sheet is destroyed, so the test can watch for that
        // without touching a dead object.
        QPointer<ImportPreviewSheet> held(sheet);
        if (windowClosed) {
            // Destroying the window destroys the sheet with it while its request is pending. The
            // task must still finish, with an empty result.
            window.reset();
        } else {
            // Escape goes to the focused widget as a real key would, or to the sheet itself when
            // nothing has the focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet,
                            Qt::Key_Escape);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown.done(), 3000);
        QVERIFY(!shown.result());
        QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), 3000);
        // The reply comes 400 ms after its request, so waiting 600 ms more lets it arrive after
        // the sheet has been destroyed, when code still holding the sheet would show itself.
        QTest::qWait(600);  // past the server's answer
        QCOMPARE(changedCalls, 0);
        // In the "window gone" case the window is already null, and there is no message bar to
        // read.
        if (window) QCOMPARE(barText(window.get()), QString());
    }

    // An unknown CSV: its columns, the mapping last used proposed again, the person's choice sent.
    void mappingStep() {
        stub->enqueue(StubReply::json(200, kNeedsMapping));
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        ImportPreviewSheet* sheet = settledSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(sheet->step(), ImportPreviewSheet::Step::Mapping);
        ImportMappingWidget* mapping = sheet->mappingStep();
        auto* button = find<BusyButton>(sheet, "importButton");
        QCOMPARE(button->text(), "Voir l’aperçu");
        QCOMPARE(find<QLabel>(sheet, "detectedFile")->text(), "CSV · ISO-8859-15");

        // Prefilled from the answer.
        auto* date = find<QComboBox>(mapping, "dateColumnChoice");
        auto* label = find<QComboBox>(mapping, "labelColumnChoice");
        auto* debit = find<QComboBox>(mapping, "debitColumnChoice");
        auto* credit = find<QComboBox>(mapping, "creditColumnChoice");
        auto* amount = find<QComboBox>(mapping, "amountColumnChoice");
        auto* mode = find<SegmentedButton>(mapping, "amountMode");
        auto* header = find<QComboBox>(mapping, "headerRowChoice");
        QCOMPARE(date->count(), 5);
        // A choice shows the column's number counted from 1, its name and its first two samples;
        // the third, 05/01/2026, is left out.
        QCOMPARE(date->currentText(), "Colonne 1 · Date (02/01/2026 ; 03/01/2026)");
        QCOMPARE(label->currentText(), "Colonne 2 · Libellé (CB BOULANGERIE ; PRLV ENERGIE)");
        // The mapping received names a debit and a credit column, so the second mode is chosen and
        // the single amount column is hidden.
        QCOMPARE(mode->currentIndex(), 1);
        QVERIFY(debit->isVisible());
        QVERIFY(!amount->isVisible());
        QCOMPARE(debit->currentIndex(), 2);
        // The first two samples of this column are empty, so the label skips them and shows the
        // first one with a value.
        QCOMPARE(credit->currentText(), "Colonne 4 · Crédit (2350,00)");
        // The header row is counted from 0 in the mapping and from 1 on screen: header_row 2 reads
        // "Ligne 3".
        QCOMPARE(header->currentText(), "Ligne 3");
        QCOMPARE(find<QComboBox>(mapping, "delimiterChoice")->currentData().toString(), ";");
        // Reading the widget back must give the mapping it was filled with, so a person who
        // changes nothing sends the same choice again.
        QCOMPARE(
            sheet->mappingStep()->mapping(),
            *ImportMapping::fromJson(Json::parse(R"({"delimiter":";","decimal":",",)"
                                                 R"("date_format":"dd/MM/yyyy","header_row":2,)"
                                                 R"("date_column":0,"label_column":1,)"
                                                 R"("debit_column":2,"credit_column":3})")));
        snapshot(window.get(), "import-mapping");

        // The same column twice is refused before anything is sent.
        credit->setCurrentIndex(2);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(sheet->errorText().startsWith("Une même colonne ne peut servir deux fois"));
        QCOMPARE(stub->requests().size(), 1);

        // One signed column instead, the names on the first line, a decimal point.
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center());
        QCOMPARE(mode->currentIndex(), 0);
        QVERIFY(amount->isVisible());
        QVERIFY(!debit->isVisible());
        // Changing the mode clears the error, which spoke of columns no longer in use.
        QCOMPARE(sheet->errorText(), QString());
        amount->setCurrentIndex(4);
        // The choice is found by its data, the header row as the mapping counts it, so the test
        // does not depend on the order of the entries.
        header->setCurrentIndex(header->findData(0));
        auto* decimal = find<QComboBox>(mapping, "decimalChoice");
        decimal->setCurrentIndex(decimal->findData("."));
        auto* format = find<QComboBox>(mapping, "dateFormatChoice");
        format->setCurrentIndex(format->findData("yyyy-MM-dd"));
        // Read with that mapping: no known layout, the lines.
        QByteArray mapped = monthPreview();
        // The lines stay as they were; the layout becomes null, as when a file was read with the
        // person's columns and not with a known layout.
        mapped.replace(R"("layout":"bnp_paribas","layout_name":"BNP Paribas")",
                       R"("layout":null,"layout_name":null)");
        stub->enqueue(StubReply::json(200, mapped));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(button->text(), "Importer 26 opérations");
        // With one signed column, the debit and credit keys must disappear altogether and
        // amount_column take their place.
        const QString expected =
            R"({"delimiter":";","decimal":".","date_format":"yyyy-MM-dd","header_row":0,)"
            R"("date_column":0,"label_column":1,"amount_column":4})";
        // Sent with its keys in the server's order.
        QVERIFY2(stub->requests()[1].body.contains(expected.toUtf8()), stub->requests()[1].body);
        // « Modifier les colonnes » goes back with the mapping just used, and the same choice
        // reads the lines again.
        auto* editColumns = find<QPushButton>(sheet, "editColumnsButton");
        QVERIFY(editColumns->isVisible());
        // This category is changed before going back to the columns, to check further down that
        // reading the same file again does not lose it.
        sheet->lines()->setCategory(0, "Loisirs");
        QTest::mouseClick(editColumns, Qt::LeftButton);
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::Mapping);
        // The same combo boxes are read as before the preview, so going back must show the
        // existing step with its choices and not build another.
        QCOMPARE(amount->currentIndex(), 4);
        QCOMPARE(header->currentText(), "Ligne 1");
        QCOMPARE(QString::fromStdString(sheet->mappingStep()->mapping().toJson().dump()), expected);
        stub->enqueue(StubReply::json(200, mapped));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(stub->requests().size(), 3);
        QCOMPARE(sheet->lines()->category(0), "Loisirs");  // the person's choice stays

        // The import carries the same mapping: the server reads the file again with it.
        stub->enqueue(StubReply::json(201, R"({"id":9,"added":26,"linked":0,"skipped":4})"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.done(), 5000);
        // Request 3 is the import, after the first preview and two readings with a mapping. Its
        // raw body is searched so that the keys' order counts too.
        QVERIFY2(stub->requests()[3].body.contains(expected.toUtf8()), stub->requests()[3].body);
    }

    // Without a mapping from the server, the step guesses from the column names.
    void mappingGuess_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("json");
        // The date is in column 1 and the label in column 2, after a reference: the guess has to
        // follow the names and not just take the columns in order.
        QTest::newRow("signed amount")
            << QStringList{"Référence", "Date valeur", "Intitulé", "Montant EUR"}
            << R"({"delimiter":";","decimal":",","date_format":"dd/MM/yyyy","header_row":0,)"
               R"("date_column":1,"label_column":2,"amount_column":3})";
        QTest::newRow("debit and credit")
            << QStringList{"Date", "Libellé", "Débit Euros", "Crédit Euros"}
            << R"({"delimiter":";","decimal":",","date_format":"dd/MM/yyyy","header_row":0,)"
               R"("date_column":0,"label_column":1,"debit_column":2,"credit_column":3})";
        // With no names to go by, the guess falls back on position: date, label, then a single
        // amount. Three columns are the fewest that give each a different one.
        QTest::newRow("nameless") << QStringList{"", "", ""}
                                  << R"({"delimiter":";","decimal":",","date_format":"dd/MM/yyyy",)"
                                     R"("header_row":0,"date_column":0,"label_column":1,)"
                                     R"("amount_column":2})";
    }
    void mappingGuess() {
        QFETCH(QStringList, names);
        QFETCH(QString, json);
        // The widget is tested alone, without a sheet or a server: nullopt says that no mapping
        // came with the columns. The samples are all the same "x", so the names are what tells the
        // columns apart.
        ImportMappingWidget widget;
        std::vector<ImportColumn> columns;
        for (const QString& name : names) columns.push_back({name, {"x"}});
        widget.setColumns(columns, std::nullopt);
        QCOMPARE(QString::fromStdString(widget.mapping().toJson().dump()), json);
    }

    // Two statements in one file: the second waits for its account, chosen in the sheet, which
    // reads the lines again for it; the import says where each goes.
    void accountOfEachStatement() {
        // The second statement is added by replacing text in the one-statement reply. Its account
        // is null, and its lines are a copy of the month numbered with statement 1, so both
        // statements contain rows 2 to 31.
        QByteArray two = monthPreview();
        two.replace(R"("lines":30}])",
                    R"("lines":30},{"statement":1,"account_number":"00098765432",)"
                    R"("bank_account_id":null,"lines":30}])");
        two.replace(R"(],"totals")", "," + monthLines(1) + R"(],"totals")");
        stub->enqueue(StubReply::json(200, two));
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup()));
        ImportPreviewSheet* sheet = settledSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->lines()->rowCount(), 2 * kMonthLines);
        auto* button = find<BusyButton>(sheet, "importButton");
        // One statement without an account blocks the whole import, even though the first already
        // has its own.
        QVERIFY(!button->isEnabled());
        QCOMPARE(find<QLabel>(sheet, "importTotals")->text(),
                 "Choisissez le compte de chaque relevé avant l’import.");
        auto* first = find<QComboBox>(sheet, "statementAccount0");
        auto* second = find<QComboBox>(sheet, "statementAccount1");
        QCOMPARE(first->currentText(), "Compte courant · Banque du Parc");
        QCOMPARE(second->currentText(), "Choisir un compte…");

        QByteArray assigned = two;
        assigned.replace(R"("bank_account_id":null,"lines":30)",
                         R"("bank_account_id":"13","lines":30)");
        stub->enqueue(StubReply::json(200, assigned));
        // Choosing the account is enough to send a new preview, without pressing a button:
        // duplicates can be told only against the account the lines go to.
        second->setCurrentIndex(second->findData("13"));
        QTRY_COMPARE(stub->requests().size(), 2);
        QTRY_VERIFY(!sheet->isWorking());
        // Only the statement chosen here is listed, since the first one goes to the main
        // bank_account_id.
        QCOMPARE(text(bodyOf(stub->requests()[1])["accounts"]),
                 R"([{"bank_account_id":13,"statement":1}])");
        QTRY_VERIFY(button->isEnabled());
        // Both statements now count, with 26 new lines each, so 52.
        QCOMPARE(button->text(), "Importer 52 opérations");

        stub->enqueue(StubReply::json(201, R"({"id":10,"added":52,"linked":0,"skipped":8})"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.done(), 5000);
        const Json body = bodyOf(stub->requests()[2]);
        QCOMPARE(text(body["bank_account_id"]), "12");
        // The import repeats the accounts of the preview, so the server files the second statement
        // where the person has seen it go.
        QCOMPARE(text(body["accounts"]), R"([{"bank_account_id":13,"statement":1}])");
    }

    // A file opened without an account (from the desktop): the sheet asks for it first.
    void accountAskedFirst() {
        Started<std::optional<ImportOutcome>> shown =
            start(showImportPreview(window.get(), *api, setup(QString())));
        ImportPreviewSheet* sheet = shownSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->step(), ImportPreviewSheet::Step::ChooseAccount);
        // Without an account there is nothing to compare the lines with, so the file is not sent
        // yet.
        QVERIFY(stub->requests().isEmpty());
        auto* choice = find<QComboBox>(sheet, "firstAccountChoice");
        auto* button = find<BusyButton>(sheet, "importButton");
        QCOMPARE(button->text(), "Continuer");
        // Continuing without a choice is refused in the sheet itself, and the check below makes
        // sure that no request left.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(sheet->errorText(), "Choisissez le compte du relevé.");
        QVERIFY(stub->requests().isEmpty());
        choice->setCurrentIndex(choice->findData("14"));
        stub->enqueue(StubReply::json(200, monthPreview()));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), ImportPreviewSheet::Step::Preview);
        QCOMPARE(text(bodyOf(stub->requests()[0])["bank_account_id"]), "14");
        QTest::keyClick(find<QPushButton>(sheet, "cancelButton"), Qt::Key_Escape);
        QTRY_VERIFY(shown.done());
    }

    // The list of an account's imports and the undo of one, after a confirmation.
    void importHistory() {
        // Two imports, the latest first. The second is the one undone below, so that a dialog
        // always taking the first would be caught by the path of the DELETE.
        stub->enqueue(StubReply::json(
            200,
            R"([{"id":"9","bank_account_id":"12","file_name":"releve-mars.ofx","format":"ofx",)"
            R"("layout":null,"created_at":"2026-03-04T09:30:00Z","added":41,"linked":1,"skipped":0},)"
            R"({"id":"7","bank_account_id":"12","file_name":"releve-fevrier.csv","format":"csv",)"
            R"("layout":"bnp_paribas","created_at":"2026-02-03T10:00:00Z","added":24,"linked":1,)"
            R"("skipped":5}])"));
        Started<Done> shown = start(historyClosed(window.get(), *api, [this] { ++changedCalls; }));
        ImportHistoryDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<ImportHistoryDialog*>()) && dialog->isVisible());
        QTRY_COMPARE(dialog->entries().size(), size_t(2));
        QCOMPARE(stub->requests()[0].path, QByteArray("/api/imports?bank_account_id=12"));
        QCOMPARE(dialog->title(), "Relevés importés · Compte courant");
        // The hour is left unchecked between the two ends: the reply gives it in UTC, and its
        // local value depends on the machine's time zone. The count is again added plus linked, 41
        // + 1 = 42.
        const QString first = dialog->list()->model()->index(0, 0).data().toString();
        QVERIFY2(first.startsWith("releve-mars.ofx · 04/03/2026 à ") &&
                     first.endsWith(" · 42 opérations importées"),
                 qPrintable(first));

        dialog->list()->setCurrentIndex(dialog->list()->model()->index(1, 0));
        QTest::mouseClick(dialog->undoButton(), Qt::LeftButton);
        ConfirmDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = window->findChild<ConfirmDialog*>()) && confirm->isVisible());
        // Two replies are queued in the order they will be used: the first for the DELETE, the
        // second for the list that the dialog reads again afterwards. Swapped, each request would
        // get the other's answer.
        stub->enqueue(StubReply::json(200, R"({"removed":24})"));
        stub->enqueue(StubReply::json(200, R"([{"id":"9","bank_account_id":"12","file_name":)"
                                           R"("releve-mars.ofx","format":"ofx","created_at":)"
                                           R"("2026-03-04T09:30:00Z","added":41,"linked":1}])"));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog->entries().size(), size_t(1));
        QCOMPARE(stub->requests()[1].method, QByteArray("DELETE"));
        QCOMPARE(stub->requests()[1].path, QByteArray("/api/imports/7"));
        QTRY_COMPARE(barText(window.get()), "Import annulé : 24 opérations retirées.");
        // The undo from the list also runs the callback, once, since the account's operations have
        // changed.
        QCOMPARE(changedCalls, 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(shown.done());
    }
};

// Unlike the lines model, the sheet is made of widgets, so this main creates a full QApplication.
QTEST_MAIN(TestImportSheet)
#include "tst_imports_preview_sheet.moc"
