// SPDX-License-Identifier: GPL-3.0-or-later
// A long history: 50,000 transactions over ten years on two accounts, reloaded in full against the
// loopback stub while the month page is shown (1280×900, the last month selected, about 420
// lines in it).
//
// Longest stall of the UI thread: a 1 ms timer records the longest gap between two of its ticks
// while the reload runs (reply arrival, reading, handing the lists over, the page's redraw). The
// reference is the same timer over the same time with nothing to do. The stub server answers
// from a thread of its own, as a server in another process would. Also printed: the longest time
// the page took to take in one change of the state during each reload, and for comparison the
// reading of the same reply done on the UI thread (the stall the reload had when it was read there).
//
// Resident memory: the process's resident set before the first load and after the reloads, with
// the size of the reply and what the list of lines itself holds; then again once the allocator has
// returned the memory it keeps free (malloc_trim), which separates the data held from the memory
// kept for the next reads.
//
// Run: bench_long_history [--reloads=N] (5 by default); it prints its figures and exits.
#include "app/api/api_client.h"
#include "app/api/list_reading.h"
#include "app/api/transaction_list_reader.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_page.h"
#include "app/ui/theme.h"
#include "tests/support/in_memory_stores.h"
#include "tests/support/stub_http_server.h"
#include "tests/support/task_runner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

using namespace mivelo;
using namespace mivelo::test;

constexpr int kLines = 50000;
constexpr int kMonths = 120;
const QDateTime kNow{QDate(2025, 12, 20), QTime(10, 0)};
const QSize kWindowSize(1280, 900);

class SilentUi : public HomePageUi {
public:
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void queueMessage(const QString&) override {}
    QCoro::Task<bool> confirm(QString, QString, QString, bool) override { co_return false; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    void signedOut() override {}
};

const char* const kTitles[] = {"Courses Carrefour", "Boulangerie",         "Loyer",  "Électricité",
                               "Essence",           "Pharmacie",           "Cinéma", "Restaurant",
                               "Salaire",           "Virement vers livret"};
const char* const kCategories[] = {
    "Alimentation", "Alimentation", "Logement", "Logement", "Transport",
    "Santé",        "Loisirs",      "Loisirs",  "Revenus",  "Transfert bancaire"};

QByteArray transactionsJson() {
    QByteArray json = "[";
    const QDate last(kNow.date().year(), kNow.date().month(), 1);
    for (int i = 0; i < kLines; ++i) {
        if (i) json += ',';
        const QDate month = last.addMonths(-(i % kMonths));
        const QDate day = month.addDays((i / kMonths) % month.daysInMonth());
        const int kind = i % 10;
        json += "{\"id\":\"" + QByteArray::number(i + 1) + "\",\"user_id\":\"1\",\"title\":\"" +
                kTitles[kind] + ' ' + QByteArray::number(i) + "\",\"category_id\":\"" +
                QByteArray::number(kind) + "\",\"category_name\":\"" + kCategories[kind] +
                "\",\"amount\":" + QByteArray::number(5 + (i % 300) * 1.37, 'f', 2) +
                ",\"is_income\":" + (kind == 8 ? "true" : "false") + ",\"transaction_date\":\"" +
                day.toString(Qt::ISODate).toLatin1() +
                "\",\"recurring_id\":null,\"bank_account_id\":\"" + (i % 2 ? "b1" : "b2") +
                "\",\"is_transfer\":false,\"transfer_id\":null}";
    }
    return json + ']';
}

const QByteArray kBanks =
    "[{\"id\":\"b1\",\"name\":\"Compte courant\",\"bank_name\":\"Banque du Parc\"},"
    "{\"id\":\"b2\",\"name\":\"Compte joint\",\"bank_name\":\"Caisse du Val\"}]";

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

// The longest gap between two ticks of a 1 ms timer while `work` runs the event loop.
template <typename Work>
double longestGapMs(Work work) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    work();
    const qint64 now = clock.nsecsElapsed();
    return std::max(longest, now - last) / 1e6;
}

void idle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The memory the list of lines holds, as the list counts it.
double listMb(const TransactionList& lines) {
    return double(lines.heldBytes()) / (1024.0 * 1024.0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int reloads = 5;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--reloads="))
            reloads = std::max(1, QByteArray(argv[i]).mid(10).toInt());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);

    const QByteArray reply = transactionsJson();
    // The server runs on a thread of its own, as a server does in another process: writing out a
    // 12 MB reply is its work, not a stall of the client's UI thread.
    QThread serverThread;
    serverThread.start();
    QObject serverSide;
    serverSide.moveToThread(&serverThread);
    const auto onServer = [&serverSide](auto work) {
        QMetaObject::invokeMethod(&serverSide, work, Qt::BlockingQueuedConnection);
    };
    std::unique_ptr<StubHttpServer> server;
    onServer([&] {
        server = std::make_unique<StubHttpServer>();
        server->setDefaultReply(StubReply::json(200, "[]"));
    });
    StubHttpServer& stub = *server;
    InMemorySecureStore secure;
    InMemoryPreferencesStore prefs;
    auto api = std::make_unique<ApiClient>(stub.baseUrl(), secure, prefs);
    if (!run(api->saveToken("tok", "bench@exemple.fr")).ok()) return 1;
    SilentUi ui;
    auto state = std::make_unique<HomePageState>(*api, ui, [] { return kNow; });
    // Where a stall comes from: the time the page takes to take in one change of the state (the
    // handlers connected between these two run in between), and the longest of them per reload.
    QElapsedTimer changeClock;
    double longestChangeMs = 0;
    QObject::connect(state.get(), &HomePageState::changed, [&] { changeClock.start(); });
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MonthPage(*state, MonthPageActions{}, window.get()));
    QObject::connect(state.get(), &HomePageState::changed, [&] {
        longestChangeMs = std::max(longestChangeMs, changeClock.nsecsElapsed() / 1e6);
    });
    window->resize(kWindowSize);
    window->show();
    idle(200);
    const double residentBefore = residentMb();

    const auto enqueue = [&] {
        onServer([&] {
            stub.enqueue(StubReply::json(200, "[]"));
            stub.enqueue(StubReply::json(200, reply));
            stub.enqueue(StubReply::json(200, kBanks));
            stub.enqueue(StubReply::json(200, "[]"));
        });
    };
    std::vector<double> reloadGaps, idleGaps, reloadMs, changeMs;
    for (int i = 0; i < reloads; ++i) {
        enqueue();
        longestChangeMs = 0;
        QElapsedTimer took;
        took.start();
        bool ok = false;
        reloadGaps.push_back(longestGapMs([&] { ok = run(state->loadAll()).ok(); }));
        reloadMs.push_back(took.nsecsElapsed() / 1e6);
        changeMs.push_back(longestChangeMs);
        if (!ok || state->transactions().size() != size_t(kLines)) {
            std::fprintf(stderr, "reload %d failed: %zu lines\n", i, state->transactions().size());
            return 1;
        }
        idleGaps.push_back(longestGapMs([&] { idle(int(reloadMs.back())); }));
    }
    const double residentAfter = residentMb();
    // What of that is memory freed by the reads and kept by the allocator for later, rather than data.
    malloc_trim(0);
    const double residentTrimmed = residentMb();

    // The same reading on the UI thread, as it was done before.
    std::vector<double> uiThreadMs;
    const ReceivedReply received{200, "application/json", reply, "GET /transactions"};
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer took;
        took.start();
        std::vector<Transaction> list;
        readListRows(received,
                     [&](Json& row) { list.push_back(transactionFromListRow(row, {}, kNow)); });
        uiThreadMs.push_back(took.nsecsElapsed() / 1e6);
    }

    const double replyMb = reply.size() / (1024.0 * 1024.0);
    std::printf("%d lines over %d months (%d in the month shown), reply %.1f MiB, %d reloads\n",
                kLines, kMonths, int(state->monthView().monthTransactions.size()), replyMb,
                reloads);
    std::printf("%-40s %10.1f ms\n", "reload, median duration", median(reloadMs));
    std::printf("%-40s %10.1f ms\n", "longest UI stall during a reload (median)",
                median(reloadGaps));
    std::printf("%-40s %10.1f ms\n", "longest UI stall during a reload (worst)",
                *std::max_element(reloadGaps.begin(), reloadGaps.end()));
    std::printf("%-40s %10.1f ms\n", "reference: longest gap when idle (median)", median(idleGaps));
    std::printf("%-40s", "longest stall of each reload, in order");
    for (double gap : reloadGaps) std::printf(" %.0f", gap);
    std::printf(" ms\n");
    std::printf("%-40s", "of which the page's longest change");
    for (double ms : changeMs) std::printf(" %.0f", ms);
    std::printf(" ms\n");
    std::printf("%-40s %10.1f ms\n", "for comparison: reading on the UI thread",
                median(uiThreadMs));
    std::printf("%-40s %10.1f MiB (%zu bytes a line, texts included)\n",
                "held by the list of lines", listMb(state->transactions()),
                size_t(listMb(state->transactions()) * 1024 * 1024 / kLines));
    std::printf("%-40s %10.1f MiB\n", "resident before the first load", residentBefore);
    std::printf("%-40s %10.1f MiB\n", "resident after the reloads", residentAfter);
    std::printf("%-40s %10.1f MiB (%.1fx the reply)\n", "growth", residentAfter - residentBefore,
                (residentAfter - residentBefore) / replyMb);
    std::printf("%-40s %10.1f MiB (growth %.1f MiB, %.1fx the reply)\n",
                "resident once freed memory is returned", residentTrimmed,
                residentTrimmed - residentBefore, (residentTrimmed - residentBefore) / replyMb);

    window.reset();
    state.reset();
    api.reset();
    onServer([&] { server.reset(); });
    serverThread.quit();
    serverThread.wait();
    return 0;
}
