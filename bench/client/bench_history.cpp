// SPDX-License-Identifier: GPL-3.0-or-later
// The search over every month and an account's whole register, over 50,000 transactions spread
// on ten years (about 417 a month) on two accounts, 34,000 of them on the first. Titles are a
// household's, as typed and as banks write them when imported: accents, capitals, card and
// direct-debit references, transfers to people.
//
// Steps, each ending as a frame does (posted events handled, the list's delayed item layout, then
// the update requests, which paint what changed into the window's backing store):
//   IndexBuild              the index of the 50,000 lines, as made when the lists change
//   SearchFirstCharacter    "" to "c": the hint gives way to most of the history, grouped
//   SearchOneMoreCharacter  "co" to "cou": the previous results searched again, the list redrawn
//   SearchCleared           "cou" to "": back to the hint
//   RegisterOpen            the first account's register made and shown: its index (34,000
//                           lines and their balances), its rows, the layout, the first paint
//   RegisterSearchCleared   "cou" to "" in that register: its 34,000 lines listed again
// The search screen is shown as in its sheet, 760×810 in a 1280×900 window. References in the same
// run: `MatchOnly` (the "co" to "cou" search alone, no widget) and `EmptyWindowGrab`.
#include "bench/client/ratio_reporter.h"
#include "app/api/api_client.h"
#include "app/banks/account_register.h"
#include "app/budget/history_index.h"
#include "app/budget/history_view.h"
#include "app/budget/home_page_state.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace mivelo;
using namespace mivelo::test;

constexpr int kLines = 50000;
constexpr int kFirstAccountLines = 34000;
constexpr int kMonths = 120;
const QSize kSheetSize(760, 810);
const QDateTime kNow{QDate(2025, 3, 31), QTime(20, 0)};
const QDate kLastMonth(2025, 3, 1);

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

// A household's lines, some typed, some imported from a statement.
const Kind kKinds[] = {
    {"Courses du samedi", "Alimentation", 64.3, false},
    {"CB CARREFOUR MARKET 12/03", "Alimentation", 48.1, false},
    {"Boulangerie Saint-Éloi", "Alimentation", 6.2, false},
    {"Marché de la place", "Alimentation", 23.5, false},
    {"Loyer appartement", "Logement", 720, false},
    {"PRLV SEPA ÉLECTRICITÉ DU VAL", "Logement", 58.4, false},
    {"Eau et assainissement", "Logement", 31.2, false},
    {"Station-service", "Transport", 61.35, false},
    {"Péage autoroute A7", "Transport", 14.6, false},
    {"Pass Navigo", "Transport", 86.4, false},
    {"Forfait téléphone", "Abonnement", 19.99, false},
    {"Box internet", "Abonnement", 29.99, false},
    {"Streaming vidéo", "Abonnement", 13.49, false},
    {"Pharmacie des Écoles", "Santé", 14.8, false},
    {"Médecin généraliste", "Santé", 26.5, false},
    {"Cinéma Le Rex", "Loisirs", 11.99, false},
    {"Librairie Côté Livres", "Loisirs", 18.9, false},
    {"Café des Arts", "Restaurants", 4.6, false},
    {"Brasserie du Port", "Restaurants", 38.0, false},
    {"Restaurant L’Étoile", "Restaurants", 52.0, false},
    {"Cours d’œnologie", "Loisirs", 35.0, false},
    {"CARTE X4821 PIZZERIA DA MARCO", "Restaurants", 27.5, false},
    {"Coiffeur", "Autre", 25.0, false},
    {"Chaussures enfants", "Vêtements", 49.9, false},
    {"Virement vers Léa Martin", "Virement", 40, false},
    {"Virement de Hugo Bernard", "Virement", 25, true},
    {"Vers le livret", "Transfert bancaire", 150, false},
    {"Salaire", "Revenus", 2100, true},
    {"Remboursement Sécurité sociale", "Revenus", 18.4, true},
};

QByteArray quoted(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped.toUtf8() + '"';
}

// Newest first, as the server lists them; some lines carry a reference of their own.
QByteArray transactionsJson() {
    QByteArray json = "[";
    json.reserve(kLines * 230);
    const int perMonth = kLines / kMonths + 1;
    for (int i = 0; i < kLines; ++i) {
        const Kind& kind = kKinds[(i * 7 + i / 5) % std::size(kKinds)];
        const QDate month = kLastMonth.addMonths(-(i / perMonth));
        const int inMonth = i % perMonth;
        const QDate day =
            month.addDays(month.daysInMonth() - 1 - inMonth * month.daysInMonth() / perMonth);
        QString title = QString::fromUtf8(kind.title);
        if (i % 3 == 0) title += QStringLiteral(" réf. %1").arg(10000 + (i * 37) % 90000);
        const bool first = (i % 50) < kFirstAccountLines / (kLines / 50);
        if (i > 0) json += ',';
        json += "{\"id\":" + quoted(QString::number(kLines - i)) + ",\"title\":" + quoted(title) +
                ",\"category_name\":" + quoted(QString::fromUtf8(kind.category)) +
                ",\"amount\":" + QByteArray::number(kind.amount + (i % 17) * 0.37, 'f', 2) +
                ",\"is_income\":" + (kind.income ? "true" : "false") +
                ",\"transaction_date\":" + quoted(day.toString(Qt::ISODate)) +
                ",\"bank_account_id\":" + (first ? "\"b1\"" : "\"b2\"") + '}';
    }
    return json + ']';
}

const QByteArray kBanks =
    "[{\"id\":\"b1\",\"name\":\"Compte courant\",\"bank_name\":\"Banque du Parc\","
    "\"initial_balance\":1500,\"current_balance\":2300.5},"
    "{\"id\":\"b2\",\"name\":\"Compte joint\",\"bank_name\":\"Caisse du Val\"}]";

struct Screen {
    StubHttpServer stub;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    std::unique_ptr<ApiClient> api;
    SilentUi ui;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    HistoryScreen* search = nullptr;
    std::unique_ptr<QWidget> registerWindow;
    HistoryScreen* accountRegister = nullptr;
    std::unique_ptr<QWidget> emptyWindow;

    QString open() {
        stub.setDefaultReply(StubReply::json(200, "[]"));
        api = std::make_unique<ApiClient>(stub.baseUrl(), secure, prefs);
        if (!run(api->saveToken("tok", "bench@exemple.fr")).ok())
            return QStringLiteral("saveToken failed");
        state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
        stub.enqueue(StubReply::json(200, "[]"));
        stub.enqueue(StubReply::json(200, transactionsJson()));
        stub.enqueue(StubReply::json(200, kBanks));
        stub.enqueue(StubReply::json(200, "[]"));
        if (!run(state->loadAll()).ok()) return QStringLiteral("loadAll failed");
        if (state->transactions().size() != size_t(kLines))
            return QStringLiteral("%1 transactions loaded").arg(state->transactions().size());

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        search = makeHistorySearch(*state, MonthPageActions{}, QString());
        layout->addWidget(search);
        window->resize(kSheetSize);
        window->show();
        registerWindow = std::make_unique<QWidget>();
        auto* registerLayout = new QVBoxLayout(registerWindow.get());
        registerLayout->setContentsMargins(0, 0, 0, 0);
        accountRegister = makeAccountRegister(*state, QStringLiteral("b1"), MonthPageActions{});
        registerLayout->addWidget(accountRegister);
        registerWindow->resize(kSheetSize);
        registerWindow->show();
        emptyWindow = std::make_unique<QWidget>();
        emptyWindow->resize(kSheetSize);
        emptyWindow->show();
        return QString();
    }

    ~Screen() {
        registerWindow.reset();
        window.reset();
        state.reset();
        api.reset();
    }
};

Screen* screen = nullptr;

void frame() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Counts the paints of a list's viewport: a step whose list is in sight must have painted it.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Whether the list was laid out by the frame: its scroll range is the one a layout forced now
// gives (asking where a row lies lays the rows out first, when that is still to be done), and its
// first line lies where it is seen.
bool laidOut(HistoryListView* list) {
    if (list->isHidden() || list->rows()->rowCount() < 2) return false;
    const int range = list->verticalScrollBar()->maximum();
    const QRect first = list->visualRect(list->rows()->index(1, 0));
    return range > 0 && range == list->verticalScrollBar()->maximum() && first.isValid() &&
           list->viewport()->rect().intersects(first);
}

void type(HistoryScreen* on, const QString& text) {
    on->searchField()->setText(text);
    frame();
}

bool fail(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
    return false;
}

void IndexBuild(benchmark::State& state) {
    size_t lines = 0;
    for (auto _ : state) {
        HistoryIndex index = HistoryIndex::ofEveryLine(screen->state->transactions());
        lines = index.size();
        benchmark::DoNotOptimize(index);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void MatchOnly(benchmark::State& state) {
    const HistoryIndex index = HistoryIndex::ofEveryLine(screen->state->transactions());
    HistorySearch search(&index);
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        search.search(u"co");
        state.ResumeTiming();
        found = search.search(u"cou").size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);
}

void EmptyWindowGrab(benchmark::State& state) {
    for (auto _ : state) {
        QPixmap shot = screen->emptyWindow->grab();
        benchmark::DoNotOptimize(shot);
    }
}

// From `before` to `after` typed in the screen's search, timed, then back untimed.
void keystroke(benchmark::State& state, HistoryScreen* on, const QString& before,
               const QString& after, bool listedAfter) {
    HistoryListView* list = on->list();
    PaintCounter painted;
    list->viewport()->installEventFilter(&painted);
    type(on, before);
    size_t rows = 0;
    for (auto _ : state) {
        painted.paints = 0;
        type(on, after);
        state.PauseTiming();
        rows = list->rows()->rowCount();
        const bool ok = !listedAfter || (laidOut(list) && painted.paints > 0);
        type(on, before);
        state.ResumeTiming();
        if (!ok) {
            fail(state, "the list was not laid out and painted");
            break;
        }
    }
    list->viewport()->removeEventFilter(&painted);
    state.counters["rows"] = static_cast<double>(rows);
}

void SearchFirstCharacter(benchmark::State& state) {
    keystroke(state, screen->search, QString(), QStringLiteral("c"), true);
}
void SearchOneMoreCharacter(benchmark::State& state) {
    keystroke(state, screen->search, QStringLiteral("co"), QStringLiteral("cou"), true);
}
void SearchCleared(benchmark::State& state) {
    keystroke(state, screen->search, QStringLiteral("cou"), QString(), false);
}
void RegisterSearchCleared(benchmark::State& state) {
    keystroke(state, screen->accountRegister, QStringLiteral("cou"), QString(), true);
}

void RegisterOpen(benchmark::State& state) {
    size_t rows = 0;
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(kSheetSize);
        HistoryScreen* registerScreen =
            makeAccountRegister(*screen->state, QStringLiteral("b1"), MonthPageActions{});
        layout->addWidget(registerScreen);
        window->show();
        frame();
        state.PauseTiming();
        HistoryListView* list = registerScreen->list();
        rows = list->rows()->rowCount();
        const bool ok = laidOut(list) && list->rows()->grouped().lineCount() == kFirstAccountLines;
        window.reset();
        frame();
        state.ResumeTiming();
        if (!ok) {
            fail(state, "the register is not " + std::to_string(kFirstAccountLines) + " lines");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

BENCHMARK(MatchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmptyWindowGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IndexBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchFirstCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchOneMoreCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SearchCleared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RegisterOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RegisterSearchCleared)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto shown = std::make_unique<Screen>();
    if (const QString failure = shown->open(); !failure.isEmpty()) {
        std::fprintf(stderr, "The screen could not be set up: %s\n", qPrintable(failure));
        return 1;
    }
    screen = shown.get();
    frame();

    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    screen = nullptr;
    shown.reset();

    const auto& ms = reporter.msPerIteration;
    const auto& cpu = reporter.cpuMsPerIteration;
    const auto match = ms.find("MatchOnly");
    const auto grab = ms.find("EmptyWindowGrab");
    if (match == ms.end() || grab == ms.end() || match->second <= 0 || grab->second <= 0) return 0;
    std::printf(
        "\n%d transactions, %d on the register's account, %dx%d screen; references: MatchOnly = "
        "%.3f ms, EmptyWindowGrab = %.3f ms\n",
        kLines, kFirstAccountLines, kSheetSize.width(), kSheetSize.height(), match->second,
        grab->second);
    std::printf("%-24s %10s %10s %12s %14s\n", "step", "ms", "CPU ms", "x match", "x empty grab");
    for (const char* name : {"IndexBuild", "SearchFirstCharacter", "SearchOneMoreCharacter",
                             "SearchCleared", "RegisterOpen", "RegisterSearchCleared"}) {
        const auto found = ms.find(name);
        if (found == ms.end()) continue;
        std::printf("%-24s %10.3f %10.3f %12.1f %14.1f\n", name, found->second,
                    cpu.count(name) ? cpu.at(name) : 0.0, found->second / match->second,
                    found->second / grab->second);
    }
    return 0;
}
