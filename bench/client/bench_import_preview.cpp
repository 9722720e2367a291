// SPDX-License-Identifier: GPL-3.0-or-later
// The statement preview's table with 50,000 lines, shown in a 1180×900 window as the preview sheet
// shows it (its model, its view and delegate, its fixed rows and columns). Each timed step ends as
// a frame would: posted events handled, then a grab of the window.
//
// The steps: one wheel notch (three lines), one page, a jump from one end to the other, a line ticked (the counts and sums follow), and the table filled with the 50,000 lines
// again (a new reading of the statement). Target: the scroll steps within a frame (16 ms).
//
// References measured in the same run: `EmptyWindowGrab` grabs a plain empty widget of the same
// size, and `ShortStatementNotch` is the notch of a 60-line statement in the same table: the long
// statement should cost what the short one costs.
#include "bench/client/ratio_reporter.h"
#include "app/imports/import_lines_model.h"
#include "app/imports/import_lines_view.h"
#include "app/ui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace mivelo;

constexpr int kLines = 50'000;
constexpr int kShortLines = 60;
const QSize kWindowSize(1180, 900);

const char* const kTitles[] = {"CARTE X1234 BOULANGERIE DU PORT",
                               "PRLV SEPA ENERGIE DU VAL",
                               "VIR SEPA SALAIRE ATELIERS DU LAC",
                               "CARTE X1234 TRAM METROPOLE",
                               "CARTE X1234 EPICERIE DU CENTRE",
                               "RETRAIT DAB GRENOBLE VICTOR HUGO",
                               "PRLV SEPA MOBILE PLUS"};
const char* const kCategories[] = {"Alimentation", "Logement", "Revenus",   "Transport",
                                   "Alimentation", "Autre",    "Abonnement"};
const LineStatus kStatuses[] = {LineStatus::New,
                                LineStatus::New,
                                LineStatus::New,
                                LineStatus::New,
                                LineStatus::Duplicate,
                                LineStatus::New,
                                LineStatus::ProbableDuplicate};

std::vector<PreviewLine> statementLines(int count) {
    std::vector<PreviewLine> lines;
    lines.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int kind = i % 7;
        PreviewLine l;
        l.row = i + 1;
        l.date = QDate(2020, 1, 1).addDays(i / 30);
        l.amount = Money::fromCents(120 + (i * 37) % 250'000);
        l.isIncome = kind == 2;
        l.title = QString::fromUtf8(kTitles[kind]) + QStringLiteral(" %1").arg(i % 97);
        l.category = QString::fromUtf8(kCategories[kind]);
        l.status = kStatuses[kind];
        lines.push_back(std::move(l));
    }
    return lines;
}

// A window holding the table of one statement.
struct Table {
    std::unique_ptr<QWidget> window;
    ImportLinesModel* model = nullptr;
    ImportLinesView* view = nullptr;

    void open(std::vector<PreviewLine> lines) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(20, 20, 20, 20);
        model = new ImportLinesModel(window.get());
        model->setCategories({"Alimentation", "Logement", "Transport", "Abonnement", "Loisirs"});
        view = new ImportLinesView(window.get());
        view->setLinesModel(model);
        layout->addWidget(view);
        model->setLines(std::move(lines));
        window->resize(kWindowSize);
        window->show();
    }
};

struct Screen {
    Table full;
    Table brief;
    ImportLinesModel* model = nullptr;
    ImportLinesView* table = nullptr;
    std::unique_ptr<QWidget> emptyWindow;
    std::vector<PreviewLine> lines = statementLines(kLines);

    QString open() {
        full.open(lines);
        brief.open(statementLines(kShortLines));
        model = full.model;
        table = full.view;
        emptyWindow = std::make_unique<QWidget>();
        emptyWindow->resize(kWindowSize);
        emptyWindow->show();
        if (model->rowCount() != kLines) return QStringLiteral("%1 lines").arg(model->rowCount());
        return {};
    }
};

Screen* screen = nullptr;

void frame(QWidget* window) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    QPixmap shot = window->grab();
    benchmark::DoNotOptimize(shot);
}
void frame() { frame(screen->full.window.get()); }

QScrollBar* bar() { return screen->table->verticalScrollBar(); }

void atTop() {
    bar()->setValue(0);
    frame();
}

bool check(benchmark::State& state, bool ok, const char* what) {
    if (!ok) state.SkipWithError(what);
    return ok;
}

void EmptyWindowGrab(benchmark::State& state) {
    for (auto _ : state) {
        QPixmap shot = screen->emptyWindow->grab();
        benchmark::DoNotOptimize(shot);
    }
}

// Scrolls by `step` pixels from the middle of the table, back and forth.
void scrollBy(benchmark::State& state, int step) {
    atTop();
    const int middle = bar()->maximum() / 2;
    if (!check(state, bar()->maximum() > 2 * step, "the table does not scroll")) return;
    bar()->setValue(middle);
    frame();
    int direction = 1;
    for (auto _ : state) {
        bar()->setValue(bar()->value() + direction * step);
        frame();
        direction = -direction;
    }
    state.counters["first_row"] = screen->table->rowAt(0);
}

void ShortStatementNotch(benchmark::State& state) {
    QScrollBar* brief = screen->brief.view->verticalScrollBar();
    const int step = 3 * screen->brief.view->verticalHeader()->defaultSectionSize();
    if (!check(state, brief->maximum() >= step, "the short table does not scroll")) return;
    brief->setValue(0);
    frame(screen->brief.window.get());
    int direction = 1;
    for (auto _ : state) {
        brief->setValue(brief->value() + direction * step);
        frame(screen->brief.window.get());
        direction = -direction;
    }
}

void ScrollOneNotch(benchmark::State& state) {
    scrollBy(state, 3 * screen->table->verticalHeader()->defaultSectionSize());
}

void ScrollOnePage(benchmark::State& state) { scrollBy(state, bar()->pageStep()); }

// From one end of the statement to the other, each iteration the other way.
void JumpToTheOtherEnd(benchmark::State& state) {
    atTop();
    bool toEnd = true;
    for (auto _ : state) {
        bar()->setValue(toEnd ? bar()->maximum() : 0);
        frame();
        state.PauseTiming();
        const QTableView* table = screen->table;
        const bool inSight = toEnd ? table->rowAt(table->viewport()->height() - 2) == kLines - 1
                                   : table->rowAt(1) == 0;
        state.ResumeTiming();
        if (!check(state, inSight, "the end jumped to is not in sight")) return;
        toEnd = !toEnd;
    }
}

void TickOneLine(benchmark::State& state) {
    atTop();
    const int before = screen->model->includedCount();
    for (auto _ : state) {
        screen->model->toggleIncluded(3);
        frame();
    }
    // An even number of toggles leaves the count where it was.
    if (state.iterations() % 2 == 0)
        check(state, screen->model->includedCount() == before, "the count drifted");
}

void FillTable(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PreviewLine> copy = screen->lines;
        state.ResumeTiming();
        screen->model->setLines(std::move(copy), true);
        frame();
    }
    check(state, screen->model->rowCount() == kLines, "lines lost");
}

}  // namespace

BENCHMARK(EmptyWindowGrab)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShortStatementNotch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScrollOneNotch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JumpToTheOtherEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TickOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FillTable)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    auto shown = std::make_unique<Screen>();
    if (const QString failure = shown->open(); !failure.isEmpty()) {
        std::fprintf(stderr, "The table could not be set up: %s\n", qPrintable(failure));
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
    const auto grab = ms.find("EmptyWindowGrab");
    const auto brief = ms.find("ShortStatementNotch");
    if (grab == ms.end() || brief == ms.end() || grab->second <= 0 || brief->second <= 0) return 0;
    std::printf(
        "\n%d lines, %dx%d window; references: EmptyWindowGrab = %.3f ms, ShortStatementNotch "
        "(%d lines) = %.3f ms\n",
        kLines, kWindowSize.width(), kWindowSize.height(), grab->second, kShortLines,
        brief->second);
    std::printf("%-18s %10s %10s %14s %14s %8s\n", "step", "ms", "cpu ms", "x empty grab",
                "x short notch", "frame");
    for (const char* name :
         {"ScrollOneNotch", "ScrollOnePage", "JumpToTheOtherEnd", "TickOneLine", "FillTable"}) {
        const auto found = ms.find(name);
        if (found == ms.end()) continue;
        const double cpu = reporter.cpuMsPerIteration.at(name);
        std::printf("%-18s %10.3f %10.3f %14.1f %14.2f %8s\n", name, found->second, cpu,
                    found->second / grab->second, found->second / brief->second,
                    found->second <= 16.0 ? "within" : "beyond");
    }
    return 0;
}
