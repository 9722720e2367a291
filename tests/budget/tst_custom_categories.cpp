// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own categories: the names offered everywhere, adding and deleting over the stub server
// with their messages and reloads, and the fifth page of the home screen driven by hand.
#include "app/api/api_client.h"
#include "app/budget/budget_sheet.h"
#include "app/budget/custom_categories.h"
#include "app/budget/custom_categories_page.h"
#include "app/budget/home_page_state.h"
#include "app/imports/rules_editor.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/prompt_dialog.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace mivelo;
using namespace mivelo::test;

namespace {
// Answers for the user without a screen.
class ScriptedUi : public HomePageUi {
public:
    // Both ways of showing a message append here, in call order, so a test compares the whole list
    // but cannot tell a replaced message from a queued one.
    QStringList messages;
    QStringList questions;  // the titles asked
    QString lastQuestionText;
    // What confirm gives back, with no event loop turn needed: the coroutine reaches co_return
    // without awaiting anything.
    bool answer = true;
    void showMessage(const QString& text) override { messages.append(text); }
    void queueMessage(const QString& text) override { messages.append(text); }
    QCoro::Task<bool> confirm(QString title, QString text, QString, bool) override {
        questions.append(title);
        lastQuestionText = text;
        co_return answer;
    }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    void signedOut() override {}
};

// The home screen's side as the real window gives it: message bar and dialogs over the window.
class WindowUi : public HomePageUi {
public:
    // Not owned. It must be set before the state first shows a message or asks a question, since
    // the message bar and the dialogs are looked up on it.
    QWidget* window = nullptr;
    // replace puts the text in place of what the bar shows, while show in queueMessage leaves the
    // bar to bring it in turn.
    void showMessage(const QString& text) override { MessageBar::of(window)->replace(text); }
    void queueMessage(const QString& text) override { MessageBar::of(window)->show(text); }
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel,
                              bool destructive) override {
        // Not a coroutine itself: it hands on the task made by askConfirmation, whose result
        // becomes the user's answer. Only the cancel label is fixed here, the rest comes from the
        // caller.
        return askConfirmation(window, Confirmation{title, text, confirmLabel,
                                                    QStringLiteral("Annuler"), destructive});
    }
    QCoro::Task<bool> openUrl(QUrl) override { return falseTask(); }
    void signedOut() override {}

private:
    static QCoro::Task<bool> falseTask() { co_return false; }
};

// Builds the server's JSON list by hand, in the order given. Names go in unescaped, so a test name
// must hold no quote, backslash or control character or the reply would not parse. Ids are written
// as JSON numbers, though the state hands them back as strings, as the "9" checked in adding
// shows.
QByteArray categoryList(const QList<QPair<int, QString>>& entries) {
    QByteArray json = "[";
    for (const auto& [id, name] : entries) {
        // A size above 1 means that an entry already follows the opening bracket. The first entry
        // gets no comma and the later ones do, and an empty list comes out as "[]".
        if (json.size() > 1) json += ",";
        json += "{\"id\":" + QByteArray::number(id) + ",\"name\":\"" + name.toUtf8() + "\"}";
    }
    return json + "]";
}

// Keeps the order of the list, so comparing the result checks the order as well as the names.
QStringList namesOf(const std::vector<CustomCategory>& list) {
    QStringList names;
    for (const CustomCategory& category : list) names.append(category.name);
    return names;
}

// The order matters: the expected lists below start with these names exactly so, and the page's
// built-in labels are compared with them too.
const QStringList kBuiltIn{"Alimentation", "Logement", "Transport", "Abonnement"};

}  // namespace

// SignedInStub brings the stub server, the API client and signIn. The slots share them and ui, and
// init and cleanup renew them around each test row, so nothing carries over from one row to the
// next.
class TestCustomCategories : public QObject, protected SignedInStub {
    Q_OBJECT
    ScriptedUi ui;

    // Gives a state that has already loaded these categories from the stub. It reports to the
    // fixture's ui, so what it says during a test is found in ui.messages.
    std::unique_ptr<HomePageState> stateWith(const QByteArray& categories) {
        auto state = std::make_unique<HomePageState>(*api, ui);
        stub->enqueue(StubReply::json(200, categories));
        const auto loaded = run(state->loadCategories());
        // QVERIFY returns from the function without a value, which a helper with a result cannot
        // do, so a failed load stops the whole run here.
        if (!loaded.ok()) qFatal("categories not loaded");
        // Forgets the load's own GET. The tests compare the full list of requests, or expect none,
        // and count from this point.
        stub->clear();
        return state;
    }
    // Method and path of the recorded requests in order of arrival, as in "DELETE
    // /api/categories/7". Comparing the whole list also catches a request too many.
    QList<QByteArray> requestLines() const {
        QList<QByteArray> lines;
        for (const RecordedRequest& r : stub->requests()) lines.append(r.method + ' ' + r.path);
        return lines;
    }

private slots:
    void initTestCase() {
        theme::apply(*qApp);
        // With zero durations, dialogs open and close without the tests having to wait for an
        // animation.
        ModalLayer::setAnimationDurations(0, 0);
    }
    void init() {
        QVERIFY(signIn());
        // Runs before each data row too: without a fresh ui, the messages of one row would show up
        // in the exact comparison of the next.
        ui = ScriptedUi();
    }
    void cleanup() {
        // The client goes before the server it talks to.
        api.reset();
        stub.reset();
    }

    void allCategories_data() {
        QTest::addColumn<QByteArray>("server");
        // The complete expected list, built-in names included.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none of the user's own") << QByteArray("[]") << kBuiltIn;
        // Ids 3 and 1 are out of order on purpose, and so are the names: sorting by either would
        // put "Sport" first and fail the row.
        QTest::newRow("own names follow in server order")
            << categoryList({{3, "Vacances"}, {1, "Sport"}})
            << kBuiltIn + QStringList{"Vacances", "Sport"};
        // Five entries go in and one comes out. "Alimentation" is already in the list as a
        // built-in, and the next three are reserved.
        QTest::newRow("built-in and reserved names left out")
            << categoryList({{1, "Alimentation"},
                             {2, "Autre"},
                             {3, "Virement"},
                             {4, "Transfert bancaire"},
                             {5, "Cadeaux"}})
            << kBuiltIn + QStringList{"Cadeaux"};
        QTest::newRow("repeated name kept once, first place")
            << categoryList({{1, "Sport"}, {2, "Cadeaux"}, {3, "Sport"}})
            << kBuiltIn + QStringList{"Sport", "Cadeaux"};
        QTest::newRow("letter case makes another name")
            << categoryList({{1, "Sport"}, {2, "sport"}})
            << kBuiltIn + QStringList{"Sport", "sport"};
        // The comparison with the built-in names is exact here, so "transport" stands beside
        // "Transport". Adding is stricter and refuses that same name, as the first row of
        // adding_data shows.
        QTest::newRow("a built-in name in another case is the user's own")
            << categoryList({{1, "transport"}}) << kBuiltIn + QStringList{"transport"};
    }
    void allCategories() {
        QFETCH(QByteArray, server);
        QFETCH(QStringList, names);
        auto state = stateWith(server);
        // The namespace is needed: inside the class, the plain name means this test slot and hides
        // the function under test.
        QCOMPARE(mivelo::allCategories(*state), names);
    }

    // Each row gives the names already on the server, the text typed, the body expected in the
    // POST and the one message expected. An empty message means that nothing at all may be shown.
    void adding_data() {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sentBody");  // empty: nothing sent
        QTest::addColumn<QString>("message");
        const QString exists = "Cette catégorie existe déjà.";
        const QString created = "Catégorie créée.";
        const QByteArray sport = categoryList({{4, "Sport"}});
        QTest::newRow("built-in in small letters")
            << QByteArray("[]") << "transport" << QByteArray() << exists;
        QTest::newRow("built-in in capitals, padded")
            << QByteArray("[]") << "  TRANSPORT " << QByteArray() << exists;
        QTest::newRow("own name in another case") << sport << "sPORT" << QByteArray() << exists;
        // A blank name is dropped silently: no request and no message either.
        QTest::newRow("blank") << QByteArray("[]") << "   " << QByteArray() << QString();
        QTest::newRow("trimmed before sending")
            << sport << "  Vacances  " << QByteArray("{\"name\":\"Vacances\"}") << created;
        // "Autre" is reserved but not taken, so it is sent and announced as created. After the
        // reload it still does not appear among the user's own names, which adding checks.
        QTest::newRow("reserved name left to the server")
            << sport << "Autre" << QByteArray("{\"name\":\"Autre\"}") << created;
    }
    void adding() {
        QFETCH(QByteArray, existing);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sentBody);
        QFETCH(QString, message);
        auto state = stateWith(existing);
        // The server's list after the creation: whatever was created joins it.
        const QString name = typed.trimmed();
        // Both replies are queued for every row. Where the name is refused before sending they
        // stay unused, and the request count of 0 proves it.
        stub->enqueue(StubReply::json(201, "{\"id\":9}"));
        stub->enqueue(StubReply::json(200, categoryList({{4, "Sport"}, {9, name}})));
        // A refused name is not a failed task: the refusal reaches the user as a message, and the
        // result is ok in every row.
        QVERIFY(run(addCustomCategory(*state, typed)).ok());
        QCOMPARE(ui.messages, message.isEmpty() ? QStringList() : QStringList{message});
        if (sentBody.isEmpty()) {
            QCOMPARE(stub->requests().size(), 0);
            return;
        }
        // The creation comes first and the reload second. The POST's answer carries just an id,
        // and the new list comes from the GET.
        QCOMPARE(requestLines(),
                 (QList<QByteArray>{"POST /api/categories", "GET /api/categories"}));
        QCOMPARE(stub->requests()[0].body, sentBody);
        // Reloaded: the new name is the user's own unless it is reserved.
        const bool reserved = isBuiltInOrReservedCategory(name);
        // For "Vacances" the list becomes "Sport", "Vacances". For "Autre" it stays at "Sport",
        // although the server's reply holds both.
        const QStringList expected = reserved ? QStringList{"Sport"} : QStringList{"Sport", name};
        QCOMPARE(namesOf(state->customCategories()), expected);
        // Checked for the reserved name as well: "Autre" is missing from customCategories, yet its
        // id can still be found by name. The number 9 of the JSON is held as the string "9".
        QCOMPARE(state->categoryIdsByName().value(name), QString("9"));
    }

    void addingRefusedByTheServer() {
        auto state = stateWith(categoryList({{4, "Sport"}}));
        // The text under "error" ends up in the message, after the fixed French prefix and
        // "Exception: ".
        stub->enqueue(
            StubReply::json(409, "{\"error\":\"Cette catégorie existe déjà sur le serveur\"}"));
        QVERIFY(run(addCustomCategory(*state, "Vacances")).ok());
        QCOMPARE(ui.messages, QStringList{"Impossible de créer la catégorie : Exception: Cette "
                                          "catégorie existe déjà sur le serveur"});
        QCOMPARE(requestLines(), (QList<QByteArray>{"POST /api/categories"}));  // no reload
        QCOMPARE(namesOf(state->customCategories()), QStringList{"Sport"});
    }

    void deleting() {
        auto state = stateWith(categoryList({{4, "Sport"}, {7, "Vacances"}}));
        // A copy, not a reference: the second deletion below reloads the list, and this value is
        // used again after that for the request and before it for the refused one.
        const CustomCategory vacances = state->customCategories()[1];

        // Refused by the server: the message, no reload, the row stays. Nothing is asked first.
        stub->enqueue(StubReply::json(404, "{\"error\":\"Catégorie introuvable\"}"));
        // As with adding, a refusal by the server leaves the result ok and shows through the
        // message.
        QVERIFY(run(deleteCustomCategory(*state, vacances)).ok());
        QCOMPARE(
            ui.messages,
            QStringList{"Impossible de supprimer la catégorie : Exception: Catégorie introuvable"});
        QCOMPARE(requestLines(), (QList<QByteArray>{"DELETE /api/categories/7"}));
        QCOMPARE(namesOf(state->customCategories()), (QStringList{"Sport", "Vacances"}));

        // Accepted: deleted, reloaded, no message. The server took the category's budgets with
        // it: they are read again too.
        stub->clear();
        // A budget of the doomed category is loaded first, so that its disappearance after the
        // deletion can be seen.
        stub->enqueue(StubReply::json(
            200, R"([{"id":"3","category_id":"7","category":"Vacances","amount":50,)"
                 R"("start_month":"2026-01"}])"));
        QVERIFY(run(state->loadBudgets()).ok());
        // Without this check, the empty list of budgets at the end could come from a load that
        // never worked.
        QCOMPARE(state->budgets().size(), size_t(1));
        stub->clear();
        ui.messages.clear();
        // One reply for each request, in the order they are sent: the deletion, the categories,
        // then the budgets. Swapping the last two would give each load the other's list.
        stub->enqueue(StubReply::json(200, "{}"));
        stub->enqueue(StubReply::json(200, categoryList({{4, "Sport"}})));
        stub->enqueue(StubReply::json(200, "[]"));
        QVERIFY(run(deleteCustomCategory(*state, vacances)).ok());
        QCOMPARE(requestLines(), (QList<QByteArray>{"DELETE /api/categories/7",
                                                    "GET /api/categories", "GET /api/budgets"}));
        QVERIFY(ui.messages.isEmpty());
        QCOMPARE(namesOf(state->customCategories()), QStringList{"Sport"});
        QVERIFY(state->budgets().empty());
        QVERIFY(ui.questions.isEmpty());

        // Without an id: ignored.
        stub->clear();
        // A category without an id cannot be named in a DELETE path, so the call ends well without
        // sending anything.
        QVERIFY(run(deleteCustomCategory(*state, CustomCategory(std::nullopt, "Sans id"))).ok());
        QVERIFY(ui.questions.isEmpty());
        QCOMPARE(stub->requests().size(), 0);
    }

    void homeScreenLeftWhileCreating() {
        auto state = stateWith("[]");
        StubReply slow = StubReply::json(201, "{\"id\":9}");
        // Long enough for the state to be destroyed while the creation is still waiting for its
        // answer.
        slow.delayMs = 200;
        stub->enqueue(slow);
        // The task is kept in a variable rather than run to its end, so that the state can go away
        // in the middle of it.
        QCoro::Task<bool> adding = addCustomCategory(*state, "Vacances");
        state.reset();
        QTRY_COMPARE(stub->requests().size(), 1);
        // Twice the delay of the reply, so the answer has had time to come. Code that went on with
        // the destroyed state would have sent the GET or shown a message by now.
        QTest::qWait(400);
        QCOMPARE(stub->requests().size(), 1);  // no reload
        QVERIFY(ui.messages.isEmpty());
    }

    // The "Nouvelle catégorie" dialog stays while the category is being created: Escape, the scrim
    // and "Annuler" do nothing then. It goes once the server created it, and keeps the name after
    // a refusal, by the server or because the name exists already, for another try.
    void theDialogWaitsForTheCreation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("status");  // 0: nothing sent
        QTest::addColumn<QString>("message");
        QTest::newRow("created after a while") << "Voyages" << 201 << "Catégorie créée.";
        QTest::newRow("server failure")
            << "Voyages" << 500 << "Impossible de créer la catégorie : Exception: Panne";
        // "Sport" is loaded below, so "sport" is refused on the spot, whatever the case of its
        // letters.
        QTest::newRow("name taken") << "sport" << 0 << "Cette catégorie existe déjà.";
    }
    void theDialogWaitsForTheCreation() {
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, message);
        QWidget window;
        window.resize(1000, 700);
        WindowUi windowUi;
        windowUi.window = &window;
        HomePageState state(*api, windowUi);
        auto* layout = new QVBoxLayout(&window);
        auto* page = new CustomCategoriesPage(state, &window);
        layout->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The rules under the categories are read once shown; the server has none.
        QTRY_VERIFY(!page->rulesEditor()->isLoading());
        // The rules have been read by now, so their request cannot take the reply queued here for
        // the categories.
        stub->enqueue(StubReply::json(200, categoryList({{4, "Sport"}})));
        QVERIFY(run(state.loadCategories()).ok());
        // The request counts below start from the opening of the dialog.
        stub->clear();

        QTest::mouseClick(page->findChild<QPushButton*>("addCategoryButton"), Qt::LeftButton);
        // Becomes null when the dialog is deleted, so the checks after the refusal can tell a
        // closed dialog from an open one without touching freed memory.
        QPointer<PromptDialog> dialog;
        // The search is repeated at each try, because the dialog may not exist yet right after the
        // click.
        QTRY_VERIFY((dialog = window.findChild<PromptDialog*>()) && dialog->isVisible());
        QTest::keyClicks(dialog->field(), typed);
        if (status) {
            // The late answer leaves time to try closing the dialog while the creation is under
            // way.
            stub->enqueue(StubReply::slowSave(status, "{\"id\":8}"));
            // Used up after a 201 only. After the 500 there is no reload, and the count of 1 below
            // confirms it.
            stub->enqueue(StubReply::json(200, categoryList({{4, "Sport"}, {8, typed}})));
        }
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        if (status) {
            QTRY_COMPARE(stub->requests().size(), 1);  // sent, not answered yet
            // The helper tries the ways of dismissing and returns a description of what went
            // wrong, empty when the dialog held.
            const QString problem = dialogDismissProblem(dialog);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(window.findChild<PromptDialog*>(), dialog);
        }

        // The bar may not exist before the first message, hence the empty string in its place
        // until then.
        QTRY_COMPARE(MessageBar::existing(&window) ? MessageBar::existing(&window)->currentText()
                                                   : QString(),
                     message);
        if (status == 201) {
            QTRY_VERIFY(!window.findChild<PromptDialog*>() ||
                        !window.findChild<PromptDialog*>()->isVisible());
            QTRY_COMPARE(namesOf(state.customCategories()), (QStringList{"Sport", "Voyages"}));
            return;
        }
        QVERIFY(dialog);
        // The button coming back to life marks the end of the attempt, for the name refused on the
        // spot as for the server's failure.
        QTRY_VERIFY(dialog->confirmButton()->isEnabled());
        // A short wait, so that a dialog closing late by mistake would be noticed by the next
        // line.
        QTest::qWait(30);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->field()->text(), typed);
        QVERIFY(dialog->cancelButton()->isEnabled());
        // One POST and no reload for the server's failure, nothing at all for the name already
        // taken.
        QCOMPARE(stub->requests().size(), status ? 1 : 0);
        // Dismissible again once refused.
        tryToDismiss(dialog, "escape");
        QTRY_VERIFY(!window.findChild<PromptDialog*>() ||
                    !window.findChild<PromptDialog*>()->isVisible());
    }

    // Every category, built-in or the person's own, shows its budget of today's month, or offers
    // to set one; its button opens the budget sheet, from the keyboard too, and the saved budget
    // shows on it.
    void budgetOfEachCategory() {
        QWidget window;
        window.resize(1000, 900);
        WindowUi windowUi;
        windowUi.window = &window;
        // The clock is fixed at 15 March 2025, so "today's month" is 2025-03 whenever the test
        // runs.
        HomePageState state(*api, windowUi,
                            [] { return QDateTime(QDate(2025, 3, 15), QTime(10, 0)); });
        // The server also lists two built-in categories, because budgets point to a category by
        // id. "Transport" and "Abonnement" are missing here and must still get a row.
        stub->enqueue(StubReply::json(
            200,
            categoryList({{2, "Alimentation"}, {3, "Logement"}, {4, "Sport"}, {5, "Voyages"}})));
        QVERIFY(run(state.loadCategories()).ok());
        // Against March 2025: Alimentation runs from January with no end and counts, Logement
        // ended in February and does not, Sport starts in March itself and counts, Voyages starts
        // in April and does not yet. Both ends of the range are thus tested.
        const QByteArray budgets =
            R"([{"id":"7","category_id":"2","category":"Alimentation","amount":300,)"
            R"("rollover":true,"start_month":"2025-01","end_month":null},)"
            R"({"id":"8","category_id":"3","category":"Logement","amount":700,"rollover":false,)"
            R"("start_month":"2024-01","end_month":"2025-02"},)"
            R"({"id":"9","category_id":"4","category":"Sport","amount":45,"rollover":false,)"
            R"("start_month":"2025-03","end_month":null},)"
            R"({"id":"10","category_id":"5","category":"Voyages","amount":200,"rollover":false,)"
            R"("start_month":"2025-04","end_month":null}])";
        stub->enqueue(StubReply::json(200, budgets));
        QVERIFY(run(state.loadBudgets()).ok());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new CustomCategoriesPage(state, &window);
        layout->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!page->rulesEditor()->isLoading());

        // The buttons share one object name, so the row is told apart by the accessible name of
        // its parent. The search is made anew at each call and therefore sees the page as it is
        // after a reload.
        const auto buttonOf = [page](const QString& category) -> QPushButton* {
            for (QPushButton* button : page->findChildren<QPushButton*>("budgetButton"))
                if (button->isVisible() && button->parentWidget()->accessibleName() == category)
                    return button;
            return nullptr;
        };
        const auto texts = [&] {
            QStringList all;
            for (const char* name :
                 {"Alimentation", "Logement", "Transport", "Abonnement", "Sport", "Voyages"}) {
                QPushButton* button = buttonOf(name);
                // A missing button becomes a text of its own, so the comparison fails with a
                // readable list instead of a crash.
                all << QString(name) + " | " + (button ? button->text() : "no button");
            }
            return all;
        };
        // "report" follows the amount where rollover is true. Logement and Voyages have budgets,
        // but none for March, and so offer to set one like the two without any.
        QCOMPARE(texts(),
                 (QStringList{"Alimentation | 300,00 € par mois · report",
                              "Logement | Définir un budget", "Transport | Définir un budget",
                              "Abonnement | Définir un budget", "Sport | 45,00 € par mois",
                              "Voyages | Définir un budget"}));
        QStringList builtIn;
        for (QLabel* label : page->findChildren<QLabel*>("builtInCategoryName"))
            builtIn << label->text();
        QCOMPARE(builtIn, kBuiltIn);
        // Only the person's own categories can be deleted.
        QCOMPARE(page->findChildren<QToolButton*>("deleteCategoryButton").size(), 2);
        snapshot(&window, "categories-budgets");

        // From the keyboard: Space on the focused button opens the sheet, filled with the budget.
        QPushButton* food = buttonOf("Alimentation");
        QVERIFY(food->focusPolicy() & Qt::TabFocus);
        food->setFocus(Qt::TabFocusReason);
        QTest::keyClick(food, Qt::Key_Space);
        BudgetSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = window.findChild<BudgetSheet*>()) && sheet->isVisible());
        QCOMPARE(sheet->findChild<QLabel*>("sheetHeading")->text(),
                 QString("Budget : Alimentation"));
        auto* amount = sheet->findChild<QLineEdit*>("amountField");
        QCOMPARE(amount->text(), QString("300,00"));
        // The focus may arrive after the sheet is visible, hence the repeated try.
        QTRY_VERIFY(amount->hasFocus());
        snapshot(&window, "categories-budget-sheet");

        // 320 € from March: the server takes it from this month on, the list is read again.
        stub->clear();
        // Two replies: the new budget for the POST, then the full list for the reload. In that
        // list the 300 € budget ends in February and the 320 € one starts in March, so the past
        // months keep their amount.
        stub->enqueue(StubReply::json(
            201, R"({"id":"11","category_id":"2","category":"Alimentation","amount":320,)"
                 R"("rollover":true,"start_month":"2025-03","end_month":null})"));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"7","category_id":"2","category":"Alimentation","amount":300,)"
                 R"("rollover":true,"start_month":"2025-01","end_month":"2025-02"},)"
                 R"({"id":"11","category_id":"2","category":"Alimentation","amount":320,)"
                 R"("rollover":true,"start_month":"2025-03","end_month":null},)"
                 R"({"id":"9","category_id":"4","category":"Sport","amount":45,"rollover":false,)"
                 R"("start_month":"2025-03","end_month":null}])"));
        // Typing then replaces "300,00" instead of adding to it.
        amount->selectAll();
        QTest::keyClicks(amount, "320");
        QTest::keyClick(amount, Qt::Key_Return);
        QTRY_VERIFY(!window.findChild<BudgetSheet*>());
        QTRY_COMPARE(buttonOf("Alimentation")->text(), QString("320,00 € par mois · report"));
        // Makes sure that both entries exist before they are read by index below.
        QVERIFY(stub->requests().size() >= 2);
        const RecordedRequest& sent = stub->requests()[0];
        QCOMPARE(sent.method + ' ' + sent.path, QByteArray("POST /api/budgets"));
        // Looks for fragments, so the order of the keys does not matter. The month sent is March,
        // the current one, not January, when the old budget began, and the rollover is kept though
        // only the amount was edited.
        QVERIFY2(sent.body.contains(R"("category_id":"2")") &&
                     sent.body.contains(R"("start_month":"2025-03")") &&
                     sent.body.contains(R"("rollover":true)"),
                 sent.body.constData());
        QCOMPARE(stub->requests()[1].method + ' ' + stub->requests()[1].path,
                 QByteArray("GET /api/budgets"));

        // Sport's budget deleted from March, its first month, after the window's question.
        QTest::mouseClick(buttonOf("Sport"), Qt::LeftButton);
        QTRY_VERIFY((sheet = window.findChild<BudgetSheet*>()) && sheet->isVisible());
        QCOMPARE(sheet->findChild<QLineEdit*>("amountField")->text(), QString("45,00"));
        stub->clear();
        // The deletion answers with no content, and the reload then returns a list without Sport.
        stub->enqueue(StubReply::json(204, ""));
        stub->enqueue(StubReply::json(
            200, R"([{"id":"11","category_id":"2","category":"Alimentation","amount":320,)"
                 R"("rollover":true,"start_month":"2025-03","end_month":null}])"));
        QTest::mouseClick(sheet->findChild<QPushButton*>("removeBudgetButton"), Qt::LeftButton);
        ConfirmDialog* question = nullptr;
        QTRY_VERIFY((question = window.findChild<ConfirmDialog*>()) && question->isVisible());
        snapshot(&window, "categories-budget-delete");
        // While the question is open, nothing has been sent yet.
        QVERIFY(stub->requests().isEmpty());
        QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.findChild<BudgetSheet*>());
        QTRY_COMPARE(buttonOf("Sport")->text(), QString("Définir un budget"));
        // The path carries the budget's id, 9, not that of the category, 4.
        QCOMPARE(stub->requests()[0].method + ' ' + stub->requests()[0].path,
                 QByteArray("DELETE /api/budgets/9"));
    }

    void pageDrivenByHand() {
        QWidget window;
        window.resize(1280, 720);
        WindowUi windowUi;
        windowUi.window = &window;
        HomePageState state(*api, windowUi);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new CustomCategoriesPage(state, &window);
        layout->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The rules under the categories are read once shown; the server has none.
        QTRY_VERIFY(!page->rulesEditor()->isLoading());
        // Skips hidden labels, so the result is what a user would read on the page, from top to
        // bottom as the labels are found.
        const auto rowNames = [page] {
            QStringList names;
            for (QLabel* label : page->findChildren<QLabel*>("categoryName"))
                if (label->isVisible()) names.append(label->text());
            return names;
        };
        const auto barText = [&window] {
            MessageBar* bar = MessageBar::existing(&window);
            return bar ? bar->currentText() : QString();
        };

        // No categories have been loaded into this state yet, so the page must start with its
        // empty notice.
        auto* empty = page->findChild<QLabel*>("noCategoriesLabel");
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->text(), QString("Aucune catégorie personnalisée."));
        QCOMPARE(page->findChild<QLabel*>("categoriesTitle")->text(),
                 QString("Mes catégories personnalisées"));
        snapshot(&window, "categories-empty");

        // A load fills the page, in server order; reserved names never show.
        stub->enqueue(
            StubReply::json(200, categoryList({{4, "Sport"}, {5, "Autre"}, {7, "Vacances"}})));
        QVERIFY(run(state.loadCategories()).ok());
        QTRY_COMPARE(rowNames(), (QStringList{"Sport", "Vacances"}));
        QVERIFY(!empty->isVisible());

        // "Ajouter": a blank name leaves the dialog open; "Annuler" closes it with nothing sent.
        auto* add = page->findChild<QPushButton*>("addCategoryButton");
        QCOMPARE(add->text(), QString("Ajouter"));
        // Drops the requests made so far, so that the count of 0 after "Annuler" speaks for the
        // dialog alone.
        stub->clear();
        QTest::mouseClick(add, Qt::LeftButton);
        PromptDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<PromptDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->title(), QString("Nouvelle catégorie"));
        QCOMPARE(dialog->field()->placeholderText(), QString("Ex. Vacances"));
        QCOMPARE(dialog->findChild<QLabel*>("fieldLabel")->text(), QString("Nom"));
        QCOMPARE(dialog->confirmButton()->text(), QString("Créer"));
        QTRY_VERIFY(dialog->field()->hasFocus());
        QTest::keyClicks(dialog->field(), "   ");
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Gives a wrongly accepted blank name the time to close the dialog, which would otherwise
        // pass unseen.
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.findChild<PromptDialog*>() ||
                    !window.findChild<PromptDialog*>()->isVisible());
        QTest::qWait(50);
        QCOMPARE(stub->requests().size(), 0);
        QVERIFY(barText().isEmpty());

        // A real name: created trimmed, reloaded, shown.
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY((dialog = window.findChild<PromptDialog*>()) && dialog->isVisible());
        QTest::keyClicks(dialog->field(), "  Voyages ");
        snapshot(&window, "categories-add-dialog");
        stub->enqueue(StubReply::json(201, "{\"id\":8}"));
        stub->enqueue(StubReply::json(
            200, categoryList({{4, "Sport"}, {5, "Autre"}, {7, "Vacances"}, {8, "Voyages"}})));
        // Return in the field confirms like the button does.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_COMPARE(barText(), QString("Catégorie créée."));
        QCOMPARE(stub->requests()[0].body, QByteArray("{\"name\":\"Voyages\"}"));
        QTRY_COMPARE(rowNames(), (QStringList{"Sport", "Vacances", "Voyages"}));
        snapshot(&window, "categories-list");

        // Deleting "Vacances": at once, then gone after the reload.
        QToolButton* remove = nullptr;
        // The delete buttons share one object name, and the accessible name holds the category's,
        // which picks the right row.
        for (QToolButton* button : page->findChildren<QToolButton*>("deleteCategoryButton"))
            if (button->accessibleName() == QLatin1String("Supprimer Vacances")) remove = button;
        QVERIFY(remove);
        stub->clear();
        stub->enqueue(StubReply::json(500, "{\"error\":\"Base indisponible\"}"));
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!window.findChild<ConfirmDialog*>());
        QTRY_COMPARE(
            barText(),
            QString("Impossible de supprimer la catégorie : Exception: Base indisponible"));
        // A refused deletion does not reload the list, so the row stays and the same button can be
        // clicked again below.
        QCOMPARE(rowNames(), (QStringList{"Sport", "Vacances", "Voyages"}));

        stub->clear();
        stub->enqueue(StubReply::json(200, "{}"));
        // No reply is queued for the budgets read after this one: only the sending of that request
        // is checked here, while deleting covers its effect.
        stub->enqueue(StubReply::json(200, categoryList({{4, "Sport"}, {8, "Voyages"}})));
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(rowNames(), (QStringList{"Sport", "Voyages"}));
        // Tried repeatedly, because the rows can be up to date before the last request, for the
        // budgets, has reached the server.
        QTRY_COMPARE(requestLines(),
                     (QList<QByteArray>{"DELETE /api/categories/7", "GET /api/categories",
                                        "GET /api/budgets"}));
    }
};

// Provides main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestCustomCategories)
#include "tst_custom_categories.moc"
