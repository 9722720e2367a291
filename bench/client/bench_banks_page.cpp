// SPDX-License-Identifier: GPL-3.0-or-later
// The banks page's redraw, layout and paint included, over 3,300 transactions: 300 carried out in
// the selected month on two accounts and 3,000 over the five years before it. The page is shown in
// a 1280×900 window; each timed step ends as a frame would: posted events handled, then a grab.
//
// The steps: one account chosen (the list goes from 300 lines to its 150), and the month changed to
// the empty month after it and back to the full one (300 lines listed again).
//
// Two references measured in the same run: `BanksViewOnly` computes the page's figures and list
// once, with no widget; `EmptyWindowGrab` grabs a plain empty widget of the same size.
#include "bench/client/ratio_reporter.h"
#include "app/api/api_client.h"
#include "app/banks/banks_figures.h"
#include "app/banks/banks_month_page.h"
#include "app/banks/completed_transactions_view.h"
#include "app/budget/home_page_state.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace mivelo;
using namespace mivelo::test;

// Loads generated transactions into a real page through a local stub server, then times redraws of
// that page. main opens one Screen, publishes it through a global pointer and runs the benchmarks,
// which share its state and windows. The page steps start from the position set by atRest, undo
// each change with the clock paused and check the line counts, so a wrong list ends in an error
// instead of a misleading time. At the end main prints each step as a multiple of the two
// references.
constexpr int kMonthLines = 300;
constexpr int kOtherLines = 3000;
// Should divide kOtherLines exactly: 3000 / 60 gives 50 lines a month, while a remainder would
// spill into a 61st month.
constexpr int kOtherMonths = 60;
const QSize kWindowSize(1280, 900);
const QDateTime kNow{QDate(2025, 3, 31), QTime(20, 0)};  // every line of March is carried out
// Has to be the first of the month, because transactionsJson adds day offsets to it.
const QDate kFullMonth(2025, 3, 1);

// Shows nothing and answers no to each question, so a run cannot stop at a dialog.
class SilentUi : public HomePageUi {
public:
    void showMessage(const QString&) override {}
    void queueMessage(const QString&) override {}
    QCoro::Task<bool> confirm(QString, QString, QString, bool) override { co_return false; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    void signedOut() override {}
};

// Read with the same index as kCategories, from 0 to 6, so both tables need seven entries in
// matching order. Entry 5, the salary, is the one marked as income.
const char* const kTitles[] = {"Courses",   "Loyer",   "Essence", "Virement vers Jean",
                               "Pharmacie", "Salaire", "Cinéma"};
const char* const kCategories[] = {"Alimentation", "Logement", "Transport", "Virement",
                                   "Santé",        "Revenus",  "Loisirs"};

// Builds one transaction from its arguments alone, so each run loads the same data. Amounts go
// from 12.50 to 62.10, and even indexes belong to account b1, odd ones to b2. Index 5, for
// example, gives a "Salaire" of 12.5 + 5 * 3.1 = 28.00, as income, on b2.
QByteArray line(int id, const QDate& day, int index) {
    const int kind = index % 7;
    return QStringLiteral(
               R"({"id":"%1","title":"%2","category_name":"%3","amount":%4,"is_income":%5,)"
               R"("transaction_date":"%6","bank_account_id":"%7"})")
        .arg(id)
        .arg(QString::fromUtf8(kTitles[kind]), QString::fromUtf8(kCategories[kind]))
        .arg(12.5 + (index % 17) * 3.1, 0, 'f', 2)
        .arg(QString::fromLatin1(kind == 5 ? "true" : "false"), day.toString(Qt::ISODate),
             QString::fromLatin1(index % 2 == 0 ? "b1" : "b2"))
        .toUtf8();
}

// The id runs on through both loops, from 1 to 3300, so no two transactions share one.
QByteArray transactionsJson() {
    QByteArray json = "[";
    int id = 1;
    for (int i = 0; i < kMonthLines; ++i, ++id) {
        if (json.size() > 1) json += ',';
        // Integer division spreads the 300 lines over the 31 days of March: i = 0 falls on the
        // 1st, i = 150 adds 15 days and falls on the 16th, i = 299 adds 30 and falls on the 31st.
        json += line(id, kFullMonth.addDays(i * kFullMonth.daysInMonth() / kMonthLines), i);
    }
    const int perMonth = kOtherLines / kOtherMonths;
    for (int i = 0; i < kOtherLines; ++i, ++id) {
        // The first 50 lines go one month back, to February 2025, and the last 50 go sixty months
        // back, to March 2020.
        const QDate month = kFullMonth.addMonths(-1 - i / perMonth);
        // i * 7 + 3 always leaves 3 when divided by 7, so these older lines are all transfers,
        // while its parity changes with i and keeps the two accounts alternating.
        json += ',' +
                line(id, month.addDays((i % perMonth) * month.daysInMonth() / perMonth), i * 7 + 3);
    }
    return json + ']';
}

const QByteArray kBanks =
    R"([{"id":"b1","name":"Compte courant","bank_name":"Banque du Parc","current_balance":1520.4},)"
    R"({"id":"b2","name":"Compte joint","bank_name":"Caisse du Val","current_balance":310}])";

// Keeps the server, stores, client, state and windows alive for the whole run. open() builds them
// in order of dependence and returns an empty text on success, or the reason for the failure.
struct Screen {
    StubHttpServer stub;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    SilentUi ui;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    // Both pointers are borrowed: the page and its list belong to the widget tree under window.
    BanksMonthPage* page = nullptr;
    CompletedTransactionsView* list = nullptr;
    std::unique_ptr<QWidget> emptyWindow;

    QString open() {
        stub.setDefaultReply(StubReply::json(200, "[]"));
        api = std::make_unique<ApiClient>(stub.baseUrl(), secure, prefs);
        if (!run(api->saveToken("tok", "bench@exemple.fr")).ok())
            return QStringLiteral("saveToken failed");
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        // These replies are queued in the order loadAll has to ask for them: the second must serve
        // the transactions and the third the banks. The counts checked below stop the setup if the
        // data did not arrive whole.
        stub.enqueue(StubReply::json(200, "[]"));
        stub.enqueue(StubReply::json(200, transactionsJson()));
        stub.enqueue(StubReply::json(200, kBanks));
        if (!run(state->loadAll()).ok()) return QStringLiteral("loadAll failed");
        if (state->transactions().size() != size_t(kMonthLines + kOtherLines) ||
            state->banks().size() != 2)
            return QStringLiteral("%1 transactions loaded").arg(state->transactions().size());
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new BanksMonthPage(*state, BanksPageActions{}, window.get());
        layout->addWidget(page);
        list = page->findChild<CompletedTransactionsView*>(QStringLiteral("completedTransactions"));
        window->resize(kWindowSize);
        window->show();
        emptyWindow = std::make_unique<QWidget>();
        emptyWindow->resize(kWindowSize);
        emptyWindow->show();
        return list ? QString() : QStringLiteral("no list");
    }

    // The page was built on the state, and the state on the client, so they are torn down in the
    // opposite order.
    ~Screen() {
        window.reset();
        state.reset();
        api.reset();
    }
};

// Borrowed from main, which sets it once the setup has succeeded and clears it before destroying
// the Screen. Benchmark functions receive only their State, so they reach the page through this.
Screen* screen = nullptr;

void frame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    // No event loop is running here, so objects passed to deleteLater are destroyed only when this
    // event type is asked for by name. Without it they would pile up from one iteration to the
    // next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QPixmap shot = window->grab();
    benchmark::DoNotOptimize(shot);
}

// A hidden list counts as 0 whatever its model holds, since none of it is drawn.
int listed() { return screen->list->isHidden() ? 0 : screen->list->rows()->rowCount(); }

// Draws a frame after the reset, so that work left over from the setup or an earlier benchmark
// does not fall into the first timed iteration.
void atRest() {
    if (screen->state->selectedMonth() != kFullMonth) screen->state->setSelectedMonth(kFullMonth);
    screen->page->selectBank(std::nullopt);
    frame(screen->window.get());
}

// SkipWithError only marks the run as failed and does not leave the function, so callers must
// return when this gives false.
bool check(benchmark::State& state, int shown, int expected, const char* step) {
    if (shown == expected) return true;
    const std::string message = std::string(step) + ": " + std::to_string(shown) +
                                " lines listed, " + std::to_string(expected) + " expected";
    state.SkipWithError(message.c_str());
    return false;
}

void BanksViewOnly(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        // Uses the inputs of the page at rest: the full month and no chosen account. The counter
        // below lets a reader confirm that the same 300 lines were listed.
        BanksView view = computeBanksView(screen->state->banks(), screen->state->transactions(),
                                          kFullMonth, kNow.date(), std::nullopt);
        count = view.completed.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["listed"] = static_cast<double>(count);
}

void EmptyWindowGrab(benchmark::State& state) {
    for (auto _ : state) {
        QPixmap shot = screen->emptyWindow->grab();
        benchmark::DoNotOptimize(shot);
    }
}

void ChooseAccount(benchmark::State& state) {
    atRest();
    if (!check(state, listed(), kMonthLines, "all accounts")) return;
    for (auto _ : state) {
        screen->page->selectBank(QStringLiteral("b1"));
        frame(screen->window.get());
        state.PauseTiming();
        // Read before the selection is undone, as the next frame brings the whole list back.
        const int shown = listed();
        screen->page->selectBank(std::nullopt);
        frame(screen->window.get());
        // b1 holds the even indexes, hence half of the month. The && keeps the first failure's
        // message from being replaced by a second one.
        const bool ok = check(state, shown, kMonthLines / 2, "one account") &&
                        check(state, listed(), kMonthLines, "all");
        state.ResumeTiming();
        if (!ok) return;
    }
}

// Going forward times March to April, which has no lines because the data ends in March. Going
// backward first moves to April outside the timing, then times the return to the 300 lines. Either
// way the paused part restores the starting month for the next iteration.
void changeMonth(benchmark::State& state, bool forward) {
    HomePageState& home = *screen->state;
    atRest();
    if (!forward) {
        home.changeMonth(1);
        frame(screen->window.get());
    }
    for (auto _ : state) {
        home.changeMonth(forward ? 1 : -1);
        frame(screen->window.get());
        state.PauseTiming();
        const int shown = listed();
        home.changeMonth(forward ? -1 : 1);
        frame(screen->window.get());
        const bool ok = check(state, shown, forward ? 0 : kMonthLines, "changed");
        state.ResumeTiming();
        if (!ok) return;
    }
}

void MonthToEmptyMonth(benchmark::State& state) { changeMonth(state, true); }
void MonthToFullMonth(benchmark::State& state) { changeMonth(state, false); }

}  // namespace

// Wall-clock time is used for these runs, so waiting and work on other threads count as well as
// the main thread's CPU time.
BENCHMARK(BanksViewOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmptyWindowGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChooseAccount)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MonthToEmptyMonth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MonthToFullMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Has to come before the QApplication is built, which is when Qt chooses its platform plugin;
    // this one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    // Initialize takes the options it knows out of argv; anything still left is reported as
    // unrecognised and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto shown = std::make_unique<Screen>();
    if (const QString failure = shown->open(); !failure.isEmpty()) {
        std::fprintf(stderr, "The page could not be set up: %s\n", qPrintable(failure));
        return 1;
    }
    screen = shown.get();
    atRest();

    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The widgets are destroyed while the QApplication still exists, which Qt requires.
    screen = nullptr;
    shown.reset();

    const auto& ms = reporter.msPerIteration;
    const auto view = ms.find("BanksViewOnly");
    const auto grab = ms.find("EmptyWindowGrab");
    // A benchmark filter on the command line can leave out a reference. There is then nothing to
    // divide by, so the table is skipped and the run still counts as a success.
    if (view == ms.end() || grab == ms.end() || view->second <= 0 || grab->second <= 0) return 0;
    std::printf(
        "\n%d transactions (%d in the month), %dx%d window; references: BanksViewOnly = %.3f ms, "
        "EmptyWindowGrab = %.3f ms\n",
        kMonthLines + kOtherLines, kMonthLines, kWindowSize.width(), kWindowSize.height(),
        view->second, grab->second);
    std::printf("%-20s %10s %14s %16s\n", "step", "ms", "x banks view", "x empty grab");
    // These must match the registered function names; a step with no result is left out of the
    // table.
    for (const char* name : {"ChooseAccount", "MonthToEmptyMonth", "MonthToFullMonth"}) {
        const auto found = ms.find(name);
        if (found == ms.end()) continue;
        std::printf("%-20s %10.3f %14.1f %16.1f\n", name, found->second,
                    found->second / view->second, found->second / grab->second);
    }
    return 0;
}
