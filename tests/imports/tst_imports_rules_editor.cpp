// SPDX-License-Identifier: GPL-3.0-or-later
// The category rules editor over the stub server, driven as a person would: rules listed in their
// order, added and edited in the rule dialog with its live count (one request once the typing
// pauses, a stale answer dropped, a late one after the dialog has closed harmless), moved with the
// buttons and Alt+arrows (the order sent once the moves pause, the server's order shown again when
// it refuses), deleted after a confirmation; and a rule made from a line.
#include "app/imports/rule_dialog.h"
#include "app/imports/rule_match_counter.h"
#include "app/imports/rules_editor.h"
#include "app/imports/rules_model.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/form_error.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"
#include "tests/ui/ui_test_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// One rule for each match kind and for no bound, an upper bound and a lower bound, with ids 1 to 3
// at positions 0 to 2. The third rule uses ordinary literals because its text holds a closing
// parenthesis followed by a quote, which would end a raw string early.
const QByteArray kThreeRules =
    R"([{"id":"1","match":"contains","text":"BOULANGERIE","amount_min":null,"amount_max":null,)"
    R"("category":"Alimentation","position":0},)"
    R"({"id":"2","match":"starts_with","text":"PRLV SEPA MOBILE","amount_min":null,"amount_max":30,)"
    R"("category":"Abonnement","position":1},)"
    "{\"id\":\"3\",\"match\":\"regex\",\"text\":\"^CARTE "
    ".*(TRAIN|TRAM)\",\"amount_min\":1,\"amount_max\":null,"
    R"("category":"Transport","position":2}])";

// The rules above and the tests name categories from this list. A name missing here would make
// findText return -1 and leave the combo box with no selection.
const QStringList kCategories{"Alimentation", "Logement", "Transport", "Abonnement", "Loisirs"};

Json bodyOf(const RecordedRequest& request) { return Json::parse(request.body.toStdString()); }
// Gives the JSON form of the value, so a string keeps its quotes: the text EPICERIE compares as
// "EPICERIE" with them, while a position compares as plain 3.
QString text(const Json& value) { return QString::fromStdString(value.dump()); }

}  // namespace

// Each test signs in to the stub, opens an editor in a window of its own, then acts on the widgets
// and checks both what is shown and what the stub recorded. A reply has to be queued before the
// action that sends its request. Since openEditor empties the record once the list has loaded,
// requests()[0] is the first request the test itself caused.
class TestRulesEditor : public QObject, protected SignedInStub {
    Q_OBJECT
    std::unique_ptr<QWidget> window;
    // Owned by the window through its parent, so it dangles after cleanup until the next
    // openEditor.
    RulesEditor* editor = nullptr;

    // Returns false instead of failing, because the QTest macros that return can't be used in a
    // function with a result; callers wrap it in QVERIFY.
    bool openEditor(QByteArray rules = kThreeRules) {
        // Queued before the editor exists, since showing the window is what starts the load.
        stub->enqueue(StubReply::json(200, rules));
        window = std::make_unique<QWidget>();
        window->resize(760, 620);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        editor = new RulesEditor(*api, kCategories, window.get());
        // Has to stay well below the 150 ms that reorder waits for a second order request; with a
        // longer pause that check would pass without proving anything.
        editor->setOrderPause(60);
        layout->addWidget(editor);
        window->show();
        // The wait that follows needs both conditions: before the load has begun the editor isn't
        // loading either, and the recorded request is what tells the two states apart.
        if (!QTest::qWaitForWindowExposed(window.get())) return false;
        // Loaded the first time it is shown.
        if (!QTest::qWaitFor([this] { return !editor->isLoading() && !stub->requests().isEmpty(); },
                             3000))
            return false;
        // Drops the loading GET from the record, so that tests can count and index their own
        // requests from zero.
        stub->clear();
        return true;
    }
    QStringList shownRules() const {
        QStringList rows;
        for (int i = 0; i < editor->rules()->rowCount(); ++i)
            rows << editor->rules()->index(i).data().toString();
        return rows;
    }
    // Waits for a dialog that is both created and visible. Callers check the pointer before using
    // it, since a timeout can leave it null.
    RuleDialog* shownDialog() {
        RuleDialog* dialog = nullptr;
        // The macro leaves the enclosing function with a bare return when it fails, which a
        // function returning a pointer can't contain, so it runs inside a void lambda.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                (dialog = window->findChild<RuleDialog*>()) && dialog->isVisible(), 3000);
        }();
        return dialog;
    }
    // Counts by exact path, so the saves and list loads in the same record don't disturb the
    // number.
    int countRequests() const {
        int n = 0;
        for (const auto& r : stub->requests()) n += r.path == "/api/rules/count";
        return n;
    }
    QString countText(RuleDialog* dialog) { return find<QLabel>(dialog, "ruleCount")->text(); }

private slots:
    // Ten millisecond animations let dialogs open and close well within the time the waiting
    // macros allow.
    void initTestCase() {
        theme::apply(*qApp);
        ModalLayer::setAnimationDurations(10, 10);
    }
    // Runs before each test function and again before each data row, so no row sees the requests
    // or replies of another.
    void init() { QVERIFY(signIn()); }
    // The editor was built on a reference to the api, so the window and its children go before the
    // session is ended.
    void cleanup() {
        window.reset();
        signOff();
    }

    void listsTheRulesInOrder() {
        QVERIFY(openEditor());
        // Checks the whole wording: the number is the position plus one, a null bound is left out,
        // and an amount of 30 reads 30,00 € with a decimal comma.
        QCOMPARE(
            shownRules(),
            (QStringList{"1. Libellé contient « BOULANGERIE » → Alimentation",
                         "2. Libellé commence par « PRLV SEPA MOBILE », montant d’au plus 30,00 € "
                         "→ Abonnement",
                         "3. Libellé correspond à l’expression « ^CARTE .*(TRAIN|TRAM) », montant "
                         "d’au moins 1,00 € → Transport"}));
        // Loading selects the first row, which is why moving up is disabled here and moving down
        // is not.
        QCOMPARE(editor->list()->currentIndex().row(), 0);
        QVERIFY(!find<QPushButton>(editor, "moveUpButton")->isEnabled());
        QVERIFY(find<QPushButton>(editor, "moveDownButton")->isEnabled());
        QVERIFY(!find<QLabel>(editor, "rulesEmpty")->isVisible());
        QVERIFY(editor->list()->isVisible());
        snapshot(window.get(), "rules-editor");
    }

    // An empty list and a failed load look different: the first shows a hint in place of the list,
    // the second an error built from a fixed beginning and the server's own text.
    void emptyAndRefusedLists() {
        QVERIFY(openEditor("[]"));
        QVERIFY(find<QLabel>(editor, "rulesEmpty")->isVisible());
        QVERIFY(!editor->list()->isVisible());
        QVERIFY(!find<QPushButton>(editor, "editRuleButton")->isEnabled());
        stub->enqueue(StubReply::json(500, R"({"error":"Base de données indisponible"})"));
        QCoro::Task<> reloading = editor->reload();
        // This would pass at once if reload had not yet marked the editor as loading, so the mark
        // has to be set before reload first hands control back.
        QTRY_VERIFY(!editor->isLoading());
        QCOMPARE(find<FormError>(editor, "rulesError")->text(),
                 "Impossible de charger les règles : Base de données indisponible");
    }

    // A rule typed in the dialog: one count once the typing pauses, then saved at the end.
    void addARule() {
        QVERIFY(openEditor());
        QTest::mouseClick(find<QPushButton>(editor, "addRuleButton"), Qt::LeftButton);
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), "Nouvelle règle");
        QCOMPARE(countText(dialog), "Saisissez un texte pour voir les opérations concernées.");
        stub->enqueue(StubReply::json(200, R"({"count":12})"));
        typeInto(find<QLineEdit>(dialog, "ruleText"), "EPICERIE");
        // Compared without waiting: the interim text has to replace the hint as soon as the keys
        // are handled, before the pause is over and before a request leaves.
        QCOMPARE(countText(dialog), "Recherche des opérations concernées…");
        QTRY_COMPARE(countText(dialog), "12 opérations existantes correspondent.");
        QCOMPARE(countRequests(), 1);  // eight keys, one request
        QCOMPARE(text(bodyOf(stub->requests()[0])["text"]), R"("EPICERIE")");

        auto* match = find<QComboBox>(dialog, "ruleMatch");
        // Changing the kind of match asks for a new count with the same text. The answer of 1 also
        // checks the singular wording.
        stub->enqueue(StubReply::json(200, R"({"count":1})"));
        match->setCurrentIndex(match->findText("commence par"));
        QTRY_COMPARE(countText(dialog), "1 opération existante correspond.");
        // A single reply for two fields: both amounts are typed within one pause and share one
        // request.
        stub->enqueue(StubReply::json(200, R"({"count":0})"));
        typeInto(find<QLineEdit>(dialog, "ruleAmountMin"), "5");
        typeInto(find<QLineEdit>(dialog, "ruleAmountMax"), "80,5");
        QTRY_COMPARE(countText(dialog), "Aucune opération existante ne correspond.");
        // One request for the text, one for the kind of match and one for the two amounts
        // together.
        QCOMPARE(countRequests(), 3);
        auto* category = find<QComboBox>(dialog, "ruleCategory");
        category->setCurrentIndex(category->findText("Alimentation"));

        // The server gives the new rule its id; position 3 is the fourth place, shown as number 4
        // in the list.
        stub->enqueue(StubReply::json(
            201, R"({"id":"9","match":"starts_with","text":"EPICERIE","amount_min":5,)"
                 R"("amount_max":80.5,"category":"Alimentation","position":3})"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(editor->rules()->rowCount(), 4);
        const RecordedRequest& saved = stub->requests().last();
        QCOMPARE(saved.method, QByteArray("POST"));
        QCOMPARE(saved.path, QByteArray("/api/rules"));
        // Compared as a whole string, so the order of the keys counts too. The typed 5 is sent as
        // 5.0, 80,5 becomes 80.5, and the position is 3 because three rules were there already.
        QCOMPARE(QString::fromUtf8(saved.body),
                 R"({"match":"starts_with","text":"EPICERIE","amount_min":5.0,"amount_max":80.5,)"
                 R"("category":"Alimentation","position":3})");
        // With both bounds set the wording changes to a range, unlike the single bounds of the
        // loaded rules.
        QCOMPARE(shownRules().last(),
                 "4. Libellé commence par « EPICERIE », montant entre 5,00 € "
                 "et 80,50 € → Alimentation");
        // The rule just added becomes the selected one.
        QCOMPARE(editor->list()->currentIndex().row(), 3);
    }

    // What the dialog refuses before sending, and what the server refuses: both said in it.
    void refusedRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        QTest::addColumn<QByteArray>("answer");  // empty: nothing sent
        QTest::addColumn<QString>("error");
        QTest::newRow("no text") << ""
                                 << ""
                                 << "" << QByteArray()
                                 << "Saisissez le texte à chercher dans les libellés.";
        // Words are refused by the dialog itself, with a message that names the field at fault.
        QTest::newRow("bad amount")
            << "ENERGIE"
            << "douze"
            << "" << QByteArray() << "Le montant minimum n’est pas un montant valide.";
        // Each amount is valid alone; it is the pair, 50 above 10, that is refused.
        QTest::newRow("bounds crossed")
            << "ENERGIE"
            << "50"
            << "10" << QByteArray() << "Le montant minimum dépasse le montant maximum.";
        // The unclosed parenthesis gets past the dialog, and it is the server that rejects the
        // expression. The message shown joins its error and details with a colon. The first part
        // of the answer is an ordinary literal, as a parenthesis before a quote would end a raw
        // one.
        QTest::newRow("server refuses")
            << "(ENERGIE"
            << ""
            << ""
            << QByteArray(
                   "{\"error\":\"Expression régulière invalide : missing )\",\"details\":"
                   R"("Champ « text »"})")
            << "Expression régulière invalide : missing ) : Champ « text »";
    }
    // Runs each row with the regular expression match, which the last row needs for its broken
    // expression; the other rows fail before the kind of match matters.
    void refusedRules() {
        QFETCH(QString, typed);
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QVERIFY(openEditor());
        QTest::mouseClick(find<QPushButton>(editor, "addRuleButton"), Qt::LeftButton);
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        dialog->counter()->setPause(std::chrono::hours(1));  // no count in the way
        auto* match = find<QComboBox>(dialog, "ruleMatch");
        match->setCurrentIndex(match->findText("correspond à l’expression"));
        typeInto(find<QLineEdit>(dialog, "ruleText"), typed);
        typeInto(find<QLineEdit>(dialog, "ruleAmountMin"), low);
        typeInto(find<QLineEdit>(dialog, "ruleAmountMax"), high);
        // Queued just for the row that reaches the server; the others must fail without a request.
        if (!answer.isEmpty()) stub->enqueue(StubReply::json(400, answer));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // The same wait serves both cases: a local refusal and one that takes a round trip to the
        // stub.
        QTRY_COMPARE(find<FormError>(dialog, "ruleError")->text(), error);
        // Every recorded request counts here, so this also proves that no count slipped out beside
        // the save.
        QCOMPARE(stub->requests().size(), answer.isEmpty() ? 0 : 1);
        // After a refusal the dialog stays open with the typed text intact, so the person can
        // correct it, and the list keeps its three rules.
        QVERIFY(dialog->isVisible());
        QCOMPARE(find<QLineEdit>(dialog, "ruleText")->text(), typed);
        QCOMPARE(editor->rules()->rowCount(), 3);
    }

    // Enter on a rule edits it, prefilled; the server's answer replaces it in the list.
    void editARule() {
        QVERIFY(openEditor());
        // Row 1 holds the rule with id 2; the request path further down uses the id, not the row.
        editor->list()->setCurrentIndex(editor->rules()->index(1));
        // A default reply instead of a queued one, so the test doesn't depend on how many counts
        // the dialog asks for.
        stub->setDefaultReply(StubReply::json(200, R"({"count":4})"));
        QTest::keyClick(editor->list(), Qt::Key_Return);
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), "Modifier la règle");
        QCOMPARE(find<QLineEdit>(dialog, "ruleText")->text(), "PRLV SEPA MOBILE");
        // A null bound leaves its field empty instead of showing zero, and the upper bound of 30
        // is written back as 30,00.
        QCOMPARE(find<QLineEdit>(dialog, "ruleAmountMin")->text(), "");
        QCOMPARE(find<QLineEdit>(dialog, "ruleAmountMax")->text(), "30,00");
        QCOMPARE(find<QComboBox>(dialog, "ruleMatch")->currentText(), "commence par");
        QCOMPARE(find<QComboBox>(dialog, "ruleCategory")->currentText(), "Abonnement");
        // The rule as it stands is counted at once, without a key typed.
        QTRY_COMPARE(countText(dialog), "4 opérations existantes correspondent.");

        typeInto(find<QLineEdit>(dialog, "ruleText"), "PRLV SEPA MOBILE PLUS");
        // Swapped before Enter is pressed, so the PUT is answered with a rule and not with a
        // count.
        stub->setDefaultReply(StubReply::json(
            200, R"({"id":"2","match":"starts_with","text":"PRLV SEPA MOBILE PLUS",)"
                 R"("amount_min":null,"amount_max":30,"category":"Abonnement","position":1})"));
        QTest::keyClick(find<QLineEdit>(dialog, "ruleText"), Qt::Key_Return);
        // Closed means either already deleted or merely hidden, since a closing dialog can still
        // be a child of the window for a while.
        QTRY_VERIFY(!window->findChild<RuleDialog*>() ||
                    !window->findChild<RuleDialog*>()->isVisible());
        // The last request, because the counts made while the dialog was open come before it in
        // the record.
        const RecordedRequest& put = stub->requests().last();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.path, QByteArray("/api/rules/2"));
        QCOMPARE(text(bodyOf(put)["text"]), R"("PRLV SEPA MOBILE PLUS")");
        QCOMPARE(shownRules()[1],
                 "2. Libellé commence par « PRLV SEPA MOBILE PLUS », montant d’au plus 30,00 € → "
                 "Abonnement");
    }

    // Moves with the keyboard and the buttons; one order sent once they pause.
    void reorder() {
        QVERIFY(openEditor());
        QListView* list = editor->list();
        list->setFocus();
        list->setCurrentIndex(editor->rules()->index(0));
        // The reply still lists 1, 2, 3 although 2, 1, 3 is being saved. The ids compared at the
        // end are still 2, 1, 3, so a successful save keeps the order on screen and doesn't take
        // it from the answer.
        stub->enqueue(StubReply::json(200, kThreeRules));
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        // The selection follows the moved rule, which is what lets the second Alt+Down carry the
        // same rule further: 1,2,3 becomes 2,1,3 and then 2,3,1.
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(editor->rules()->ids(), (QStringList{"2", "3", "1"}));
        // Numbers come from the current row, so rule 2 is now shown as number 1.
        QVERIFY(shownRules()[0].startsWith("1. Libellé commence par « PRLV SEPA MOBILE »"));
        QTest::mouseClick(find<QPushButton>(editor, "moveUpButton"), Qt::LeftButton);
        QCOMPARE(editor->rules()->ids(), (QStringList{"2", "1", "3"}));
        QTRY_COMPARE(stub->requests().size(), 1);
        // The wait above ends at the first request; this one leaves time for a second, which would
        // mean that the moves were not gathered into one.
        QTest::qWait(150);
        QCOMPARE(stub->requests().size(), 1);
        QCOMPARE(stub->requests()[0].method, QByteArray("PUT"));
        QCOMPARE(stub->requests()[0].path, QByteArray("/api/rules/order"));
        // The ids are text in the model but go out as JSON numbers.
        QCOMPARE(QString::fromUtf8(stub->requests()[0].body), R"({"ids":[2,1,3]})");
        // At either end the move does nothing.
        list->setCurrentIndex(editor->rules()->index(0));
        QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(editor->rules()->ids(), (QStringList{"2", "1", "3"}));
    }

    void refusedOrderShowsTheServersOrder() {
        QVERIFY(openEditor());
        editor->list()->setCurrentIndex(editor->rules()->index(2));
        // Two replies in the order they are used: the refusal of the PUT, then the list for the
        // GET that follows it.
        stub->enqueue(StubReply::json(500, R"({"error":"Panne"})"));
        stub->enqueue(StubReply::json(200, kThreeRules));
        QTest::mouseClick(find<QPushButton>(editor, "moveUpButton"), Qt::LeftButton);
        // The move shows at once, before the server has been asked.
        QCOMPARE(editor->rules()->ids(), (QStringList{"1", "3", "2"}));
        QTRY_COMPARE(find<FormError>(editor, "rulesError")->text(),
                     "L’ordre des règles n’a pas été enregistré : Panne");
        // Compared without waiting, so the old order has to be back by the time the error message
        // appears.
        QCOMPARE(editor->rules()->ids(), (QStringList{"1", "2", "3"}));
        QCOMPARE(stub->requests()[1].method, QByteArray("GET"));
    }

    void deleteARule_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed") << true;
        QTest::newRow("kept") << false;
    }
    void deleteARule() {
        QFETCH(bool, confirmed);
        QVERIFY(openEditor());
        editor->list()->setFocus();
        editor->list()->setCurrentIndex(editor->rules()->index(1));
        QTest::keyClick(editor->list(), Qt::Key_Delete);
        ConfirmDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = window->findChild<ConfirmDialog*>()) && confirm->isVisible());
        QVERIFY(confirm->findChild<QLabel*>() != nullptr);
        // Queued in both cases; when the deletion is cancelled it is simply left unused.
        stub->enqueue(StubReply::raw(204, "", ""));
        QTest::mouseClick(confirmed ? confirm->confirmButton() : confirm->cancelButton(),
                          Qt::LeftButton);
        if (confirmed) {
            QTRY_COMPARE(editor->rules()->rowCount(), 2);
            QCOMPARE(stub->requests().size(), 1);
            QCOMPARE(stub->requests()[0].method, QByteArray("DELETE"));
            QCOMPARE(stub->requests()[0].path, QByteArray("/api/rules/2"));
            QCOMPARE(editor->rules()->ids(), (QStringList{"1", "3"}));
            QVERIFY(shownRules()[1].startsWith("2. "));  // numbered again
        } else {
            QTRY_VERIFY(!window->findChild<ConfirmDialog*>() ||
                        !window->findChild<ConfirmDialog*>()->isVisible());
            // Gives a DELETE sent by mistake time to reach the stub before the count of zero is
            // checked.
            QTest::qWait(50);
            QCOMPARE(stub->requests().size(), 0);
            QCOMPARE(editor->rules()->rowCount(), 3);
        }
    }

    // An answer for a text typed over since is dropped; only the last one is shown.
    void staleCountIsDropped() {
        QVERIFY(openEditor());
        QTest::mouseClick(find<QPushButton>(editor, "addRuleButton"), Qt::LeftButton);
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        StubReply slow = StubReply::json(200, R"({"count":40})");
        // The first answer is held for 500 ms while the second comes back directly, so they arrive
        // in the reverse order of their requests.
        slow.delayMs = 500;
        stub->enqueue(slow);
        stub->enqueue(StubReply::json(200, R"({"count":3})"));
        auto* field = find<QLineEdit>(dialog, "ruleText");
        typeInto(field, "CAR");
        // The first request must have left before more is typed; otherwise both parts would fall
        // within one pause and no answer would be stale.
        QTRY_COMPARE(countRequests(), 1);
        // Adds to the text already there, giving CARTE, where typeInto would replace it.
        QTest::keyClicks(field, "TE");
        QTRY_COMPARE(countText(dialog), "3 opérations existantes correspondent.");
        // Longer than the 500 ms delay, so the late answer of 40 has had its chance to overwrite
        // the 3.
        QTest::qWait(700);  // the first answer has come back meanwhile
        QCOMPARE(countText(dialog), "3 opérations existantes correspondent.");
        QCOMPARE(text(bodyOf(stub->requests()[1])["text"]), R"("CARTE")");
    }

    // The dialog closed while its count is on the way: the answer touches nothing.
    void countAfterTheDialogClosed() {
        QVERIFY(openEditor());
        QTest::mouseClick(find<QPushButton>(editor, "addRuleButton"), Qt::LeftButton);
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        StubReply slow = StubReply::json(200, R"({"count":40})");
        // Long enough for the dialog to be closed and deleted before the answer arrives.
        slow.delayMs = 300;
        stub->enqueue(slow);
        typeInto(find<QLineEdit>(dialog, "ruleText"), "ENERGIE");
        QTRY_COMPARE(countRequests(), 1);
        // Turns null when the dialog is destroyed, so the wait below proves deletion and not just
        // hiding.
        QPointer<RuleDialog> held(dialog);
        QTest::keyClick(find<QLineEdit>(dialog, "ruleText"), Qt::Key_Escape);
        QTRY_VERIFY(held.isNull());
        // Outlasts the 300 ms delay; the answer arrives with no dialog left, and the checks after
        // it show the editor still works.
        QTest::qWait(500);
        QCOMPARE(editor->rules()->rowCount(), 3);
        QVERIFY(find<QPushButton>(editor, "addRuleButton")->isEnabled());
    }

    // « Créer une règle » from a line: placed after the rules there are, prefilled from the line.
    void ruleFromALine() {
        QVERIFY(openEditor());
        // Answers the request for the existing rules, from which the new position is worked out:
        // three rules give position 3.
        stub->enqueue(StubReply::json(200, kThreeRules));
        // Started without waiting for its result, since it finishes only after the dialog has been
        // saved further down. The spaces around the label are there to be trimmed.
        Started<std::optional<CategoryRule>> made = start(createRuleFromLine(
            window.get(), *api, "  CARTE X1234 SURGELES DU MONT  ", "Alimentation", kCategories));
        RuleDialog* dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(find<QLineEdit>(dialog, "ruleText")->text(), "CARTE X1234 SURGELES DU MONT");
        QCOMPARE(find<QComboBox>(dialog, "ruleMatch")->currentText(), "contient");
        QCOMPARE(find<QComboBox>(dialog, "ruleCategory")->currentText(), "Alimentation");
        // Keeps a count request from taking the 201 reply that is queued next for the save.
        dialog->counter()->setPause(std::chrono::hours(1));
        // The answer leaves out both amounts, which must be accepted just like null ones.
        stub->enqueue(StubReply::json(201,
                                      R"({"id":"12","match":"contains","text":)"
                                      R"("CARTE X1234 SURGELES DU MONT","category":"Alimentation",)"
                                      R"("position":3})"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(made.done());
        QVERIFY(made.result());
        QCOMPARE(made.result()->id, std::optional<QString>("12"));
        QCOMPARE(text(bodyOf(stub->requests().last())["position"]), "3");
    }
};

QTEST_MAIN(TestRulesEditor)
#include "tst_imports_rules_editor.moc"
