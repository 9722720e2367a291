// SPDX-License-Identifier: GPL-3.0-or-later
// The month page's redraw, layout and paint included, over 3,300 transactions: 300 in the selected
// month and 3,000 spread over the five years before it, on two accounts. The page is shown in a
// 1280×900 window and each timed step ends as a frame does: posted events are handled (layout
// requests, the list's delayed item layout, anything deleted later, then the window's update
// request, which paints what changed into the window's backing store, as on screen).
//
// With --month_lines=3000 the selected month holds 3,000 lines instead of 300.
//
// Thirty budgets come with them: ten categories, each with three budgets one after the other
// since March 2020, half of them carrying their remainder from month to month all the way, so
// that the budgets card is on the page at every step (the empty month after the full one is
// budgeted too) and its figures go back five years.
//
// The steps: one more character typed in the search (the list narrows), the search cleared (every
// line of the month comes back), the month changed to the empty month after it (its lines go) and
// back to the full month (its lines listed again). The search steps run with the page scrolled so
// that the search field is at the top of the window and the list fills the rest, as when typing;
// the month steps with the page at its top, where the month selector is.
//
// Two references measured in the same run: `MonthViewOnly` computes the month's figures and
// filtered list once from the same list, with no widget; `EmptyWindowGrab` grabs a plain empty
// widget of the same size. Each step is printed as a ratio to both. With --benchmark_repetitions
// the ratios use the medians.
#include "bench/client/ratio_reporter.h"
#include "app/api/api_client.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_figures.h"
#include "app/budget/month_page.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace mivelo;
using namespace mivelo::test;

// 300 by default; --month_lines=3000 for a very busy month (always with the 3,000 earlier lines).
int monthLines = 300;
constexpr int kOtherLines = 3000;
constexpr int kOtherMonths = 60;  // March 2020 to February 2025, 50 lines each
const QSize kWindowSize(1280, 900);
const QDateTime kNow{QDate(2025, 3, 15), QTime(10, 0)};
const QDate kFullMonth(2025, 3, 1);   // the selected month: 300 lines
const QDate kEmptyMonth(2025, 4, 1);  // nothing is dated after March 2025

// Typing one more character: "co" (every line with "co" in its title or category), then "cou".
const QString kSearchBefore = QStringLiteral("co");
const QString kSearchNarrower = QStringLiteral("cou");

class SilentUi : public HomePageUi {
public:
    void showMessage(const QString&) override {}
    void queueMessage(const QString&) override {}
    QCoro::Task<bool> confirm(QString, QString, QString, bool) override { co_return false; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    void signedOut() override {}
};

struct Kind {
    const char* title;
    const char* category;
    double amount;
    bool income;
};

// What a household's month is made of; the amounts vary a little from line to line.
const Kind kKinds[] = {
    {"Courses Carrefour", "Alimentation", 64.3, false},
    {"Courses du marché", "Alimentation", 23.5, false},
    {"Boulangerie", "Alimentation", 6.2, false},
    {"Loyer", "Logement", 720, false},
    {"Électricité", "Logement", 58.4, false},
    {"Essence", "Transport", 61.35, false},
    {"Pass Navigo", "Transport", 86.4, false},
    {"Forfait téléphone", "Abonnement", 19.99, false},
    {"Streaming musique", "Abonnement", 10.99, false},
    {"Pharmacie", "Santé", 14.8, false},
    {"Médecin généraliste", "Santé", 26.5, false},
    {"Cinéma", "Loisirs", 11.99, false},
    {"Restaurant", "Loisirs", 38.0, false},
    {"Coiffeur", "Autre", 25.0, false},
    {"Chaussures", "Shopping", 79.9, false},
    {"Virement vers livret", "Transfert bancaire", 150, false},
    {"Salaire", "Revenus", 2100, true},
    {"Remboursement mutuelle", "Revenus", 18.4, true},
};

QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped.toUtf8() + '"';
}

QByteArray transactionLine(int id, const QDate& day, int index) {
    const Kind& kind = kKinds[index % std::size(kKinds)];
    const double amount = kind.amount + (index % 17) * 0.37;
    return "{\"id\":" + quoted(QString::number(id)) +
           ",\"title\":" + quoted(QString::fromUtf8(kind.title)) +
           ",\"category_name\":" + quoted(QString::fromUtf8(kind.category)) +
           ",\"amount\":" + QByteArray::number(amount, 'f', 2) +
           ",\"is_income\":" + (kind.income ? "true" : "false") +
           ",\"transaction_date\":" + quoted(day.toString(Qt::ISODate)) +
           ",\"bank_account_id\":" + (index % 2 == 0 ? "\"b1\"" : "\"b2\"") + '}';
}

// The server's list: the selected month's lines, then the earlier months'.
QByteArray transactionsJson() {
    QByteArray json = "[";
    int id = 1;
    for (int i = 0; i < monthLines; ++i, ++id) {
        if (json.size() > 1) json += ',';
        json +=
            transactionLine(id, kFullMonth.addDays(i * kFullMonth.daysInMonth() / monthLines), i);
    }
    const int perMonth = kOtherLines / kOtherMonths;
    for (int i = 0; i < kOtherLines; ++i, ++id) {
        const QDate month = kFullMonth.addMonths(-1 - i / perMonth);
        json += ',';
        json += transactionLine(id, month.addDays((i % perMonth) * month.daysInMonth() / perMonth),
                                i * 7 + 3);
    }
    return json + ']';
}

const QByteArray kBanks =
    "[{\"id\":\"b1\",\"name\":\"Compte courant\",\"bank_name\":\"Banque du Parc\"},"
    "{\"id\":\"b2\",\"name\":\"Compte joint\",\"bank_name\":\"Caisse du Val\"}]";
const QByteArray kRecurring =
    "[{\"id\":\"r1\",\"title\":\"Loyer\",\"amount\":720,\"frequency\":\"monthly\",\"day_of_month\":"
    "5,"
    "\"next_run\":\"2025-04-05\",\"is_active\":true},"
    "{\"id\":\"r2\",\"title\":\"Forfait "
    "téléphone\",\"amount\":19.99,\"frequency\":\"monthly\",\"day_of_month\":12,"
    "\"next_run\":\"2025-03-12\",\"is_active\":true}]";

// Ten budgeted categories, eight of them with lines; three budgets each: March 2020 to February
// 2022, March 2022 to February 2024, then from March 2024 on. The even ones carry over.
constexpr int kBudgetedCategories = 10;
const char* const kBudgetCategories[kBudgetedCategories] = {
    "Alimentation", "Logement", "Transport", "Abonnement", "Santé",
    "Loisirs",      "Autre",    "Shopping",  "Cadeaux",    "Vacances"};

QByteArray budgetsJson() {
    QByteArray json = "[";
    int id = 1;
    for (int category = 0; category < kBudgetedCategories; ++category) {
        const QByteArray name = quoted(QString::fromUtf8(kBudgetCategories[category]));
        const char* rollover = category % 2 == 0 ? "true" : "false";
        const char* periods[3][2] = {
            {"2020-03", "2022-02"}, {"2022-03", "2024-02"}, {"2024-03", nullptr}};
        for (int period = 0; period < 3; ++period, ++id) {
            if (json.size() > 1) json += ',';
            const double amount = 40 + category * 35 + period * 10;
            json += "{\"id\":\"bu" + QByteArray::number(id) + "\",\"category_id\":\"c" +
                    QByteArray::number(category + 1) + "\",\"category\":" + name +
                    ",\"amount\":" + QByteArray::number(amount, 'f', 2) +
                    ",\"rollover\":" + rollover + ",\"start_month\":\"" + periods[period][0] +
                    "\",\"end_month\":" +
                    (periods[period][1] ? "\"" + QByteArray(periods[period][1]) + "\""
                                        : QByteArray("null")) +
                    '}';
        }
    }
    return json + ']';
}

// The loaded home state and the page over it in a shown window, alive for the whole run.
struct Screen {
    StubHttpServer stub;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    SilentUi ui;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    MonthPage* page = nullptr;
    std::unique_ptr<QWidget> emptyWindow;

    // Empty text when all went well.
    QString open() {
        stub.setDefaultReply(StubReply::json(200, "[]"));
        api = std::make_unique<ApiClient>(stub.baseUrl(), secure, prefs);
        if (!run(api->saveToken("tok", "bench@exemple.fr")).ok())
            return QStringLiteral("saveToken failed");
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        stub.enqueue(StubReply::json(200, "[]"));  // categories: the built-in ones
        stub.enqueue(StubReply::json(200, transactionsJson()));
        stub.enqueue(StubReply::json(200, kBanks));
        stub.enqueue(StubReply::json(200, kRecurring));
        stub.enqueue(StubReply::json(200, budgetsJson()));
        if (!run(state->loadAll()).ok()) return QStringLiteral("loadAll failed");
        if (state->loading() || state->transactions().size() != size_t(monthLines + kOtherLines))
            return QStringLiteral("%1 transactions loaded").arg(state->transactions().size());
        if (state->budgets().size() != 3 * kBudgetedCategories)
            return QStringLiteral("%1 budgets loaded").arg(state->budgets().size());
        if (state->budgetMonthFor(kFullMonth).lines.size() != size_t(kBudgetedCategories) ||
            state->budgetMonthFor(kEmptyMonth).lines.size() != size_t(kBudgetedCategories))
            return QStringLiteral("the two months are not budgeted");

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new MonthPage(*state, MonthPageActions{}, window.get());
        layout->addWidget(page);
        window->resize(kWindowSize);
        window->show();

        emptyWindow = std::make_unique<QWidget>();
        emptyWindow->resize(kWindowSize);
        emptyWindow->show();
        return QString();
    }

    ~Screen() {
        // The client goes first so that nothing waits on the stub.
        window.reset();
        state.reset();
        api.reset();
    }
};

Screen* screen = nullptr;

// What ends a frame: posted events handled (layout requests, objects dropped by deleteLater, which
// only an event loop would otherwise delete), the zero-delay timers (the list's item layout), then
// the update requests those posted: the window's backing store repaints what changed, as it does
// on screen. The whole window is not painted again on top of that (a grab would paint everything
// in sight a second time, which no frame does).
void frame(QWidget*) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

size_t shownCards() { return screen->page->shownRows().size(); }

// Counts the paints of the list's viewport, so that a step whose list is in sight can be checked
// to have painted it (a frame that skipped the paint would look fast).
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QScrollArea* pageScroll() {
    return screen->page->findChild<QScrollArea*>(QStringLiteral("monthScroll"));
}

// The page scrolled to its top, or so that the search field is at the window's top.
void scrollPage(bool toSearch) {
    const QWidget* toolbar =
        screen->page->findChild<QWidget*>(QStringLiteral("transactionToolbar"));
    pageScroll()->verticalScrollBar()->setValue(toSearch ? toolbar->y() - 8 : 0);
    frame(screen->window.get());
}

// The page at rest: the full month, no filter, everything laid out and painted.
void atRest(const QString& search = QString(), bool scrolledToSearch = false) {
    HomePageState& state = *screen->state;
    if (state.selectedMonth() != kFullMonth) state.setSelectedMonth(kFullMonth);
    if (state.typeFilter() != QStringLiteral("Tous")) state.setTypeFilter(QStringLiteral("Tous"));
    if (state.categoryFilter() != QStringLiteral("Toutes"))
        state.setCategoryFilter(QStringLiteral("Toutes"));
    if (state.searchQuery() != search) state.setSearchText(search);
    frame(screen->window.get());
    scrollPage(scrolledToSearch);
}

size_t expectedCards(const QString& search) {
    return computeMonthView(screen->state->transactions(), kFullMonth,
                            MonthFilters{QStringLiteral("Tous"), QStringLiteral("Toutes"), search})
        .filteredTransactions.size();
}

// Stops the benchmark when the page does not show what the step should have led to.
bool check(benchmark::State& state, size_t shown, size_t expected, const char* step) {
    if (shown == expected) return true;
    const std::string message = std::string(step) + ": " + std::to_string(shown) +
                                " cards shown, " + std::to_string(expected) + " expected";
    state.SkipWithError(message.c_str());
    return false;
}

bool checkPainted(benchmark::State& state, int paints) {
    if (paints > 0) return true;
    state.SkipWithError("the list in sight was not painted");
    return false;
}

void MonthViewOnly(benchmark::State& state) {
    const auto& transactions = screen->state->transactions();
    size_t listed = 0;
    for (auto _ : state) {
        MonthView view = computeMonthView(transactions, kFullMonth, MonthFilters{});
        listed = view.filteredTransactions.size();
        benchmark::DoNotOptimize(view);
    }
    state.counters["listed"] = static_cast<double>(listed);
}

void EmptyWindowGrab(benchmark::State& state) {
    QWidget* window = screen->emptyWindow.get();
    for (auto _ : state) {
        QPixmap shot = window->grab();
        benchmark::DoNotOptimize(shot);
    }
}

void SearchOneMoreCharacter(benchmark::State& state) {
    HomePageState& home = *screen->state;
    const size_t before = expectedCards(kSearchBefore), after = expectedCards(kSearchNarrower);
    atRest(kSearchBefore, true);
    if (!check(state, shownCards(), before, "before")) return;
    PaintCounter painted;
    screen->page->transactionList()->viewport()->installEventFilter(&painted);
    for (auto _ : state) {
        home.setSearchText(kSearchNarrower);
        frame(screen->window.get());
        state.PauseTiming();
        const size_t shown = shownCards();
        const int paints = std::exchange(painted.paints, 0);
        home.setSearchText(kSearchBefore);
        frame(screen->window.get());
        const bool ok = check(state, shown, after, "narrowed") &&
                        check(state, shownCards(), before, "widened") &&
                        checkPainted(state, paints);
        state.ResumeTiming();
        if (!ok) return;
    }
    state.counters["cards_before"] = static_cast<double>(before);
    state.counters["cards_after"] = static_cast<double>(after);
}

void ClearSearch(benchmark::State& state) {
    HomePageState& home = *screen->state;
    const size_t before = expectedCards(kSearchBefore);
    atRest(kSearchBefore, true);
    PaintCounter painted;
    screen->page->transactionList()->viewport()->installEventFilter(&painted);
    for (auto _ : state) {
        home.setSearchText(QString());
        frame(screen->window.get());
        state.PauseTiming();
        const size_t shown = shownCards();
        const int paints = std::exchange(painted.paints, 0);
        home.setSearchText(kSearchBefore);
        frame(screen->window.get());
        const bool ok = check(state, shown, monthLines, "cleared") &&
                        check(state, shownCards(), before, "searched") &&
                        checkPainted(state, paints);
        state.ResumeTiming();
        if (!ok) return;
    }
    state.counters["cards_before"] = static_cast<double>(before);
    state.counters["cards_after"] = monthLines;
}

// One change of month timed, the change back not: `forward` times the full month to the empty one.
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
        const size_t shown = shownCards();
        const QDate reached = home.selectedMonth();
        home.changeMonth(forward ? -1 : 1);
        frame(screen->window.get());
        bool ok = check(state, shown, forward ? 0 : monthLines, "changed");
        if (ok && reached != (forward ? kEmptyMonth : kFullMonth)) {
            state.SkipWithError("the month did not change");
            ok = false;
        }
        state.ResumeTiming();
        if (!ok) return;
    }
    state.counters["cards_before"] = forward ? monthLines : 0;
    state.counters["cards_after"] = forward ? 0 : monthLines;
}

void MonthToEmptyMonth(benchmark::State& state) { changeMonth(state, true); }
void MonthToFullMonth(benchmark::State& state) { changeMonth(state, false); }

}  // namespace

// Real time: a frame is what the person waits for.
BENCHMARK(MonthViewOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmptyWindowGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchOneMoreCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ClearSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MonthToEmptyMonth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MonthToFullMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!argument.startsWith("--month_lines=")) continue;
        monthLines = qMax(1, argument.mid(14).toInt());
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto shown = std::make_unique<Screen>();
    if (const QString failure = shown->open(); !failure.isEmpty()) {
        std::fprintf(stderr, "The page could not be set up: %s\n", qPrintable(failure));
        return 1;
    }
    screen = shown.get();
    atRest();  // first layout and paint before timing
    const QWidget* budgets = screen->page->findChild<QWidget*>(QStringLiteral("budgetCard"));
    if (!budgets || !budgets->isVisible()) {
        std::fprintf(stderr, "The budgets card is not shown\n");
        return 1;
    }

    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    screen = nullptr;
    shown.reset();

    const auto& ms = reporter.msPerIteration;
    const auto view = ms.find("MonthViewOnly");
    const auto grab = ms.find("EmptyWindowGrab");
    if (view == ms.end() || grab == ms.end() || view->second <= 0 || grab->second <= 0) return 0;
    std::printf(
        "\n%d transactions (%d in the month), %dx%d window; references: MonthViewOnly = %.3f ms, "
        "EmptyWindowGrab = %.3f ms\n",
        monthLines + kOtherLines, monthLines, kWindowSize.width(), kWindowSize.height(),
        view->second, grab->second);
    std::printf("%-24s %10s %14s %16s\n", "step", "ms", "x month view", "x empty grab");
    for (const char* name :
         {"SearchOneMoreCharacter", "ClearSearch", "MonthToEmptyMonth", "MonthToFullMonth"}) {
        const auto found = ms.find(name);
        if (found == ms.end()) continue;
        std::printf("%-24s %10.3f %14.1f %16.1f\n", name, found->second,
                    found->second / view->second, found->second / grab->second);
    }
    return 0;
}
