// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to the first frame: the client as `mivelo` starts it against an empty Qt Widgets window,
// each started as a process of its own, in turn, the same number of times in the same run. A run
// is the wall time from the process's start to its end, which comes right after its first paint.
//
// The children run with a fresh home and data folders (nothing of the user's is read), no session
// bus, and the platform plugin of the environment (offscreen when there is no display).
// Run: bench_startup [--runs=N] (15 by default).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds from start to exit, or a negative number when the child failed.
double timeChild(const QString& program, const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(1000);
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--runs="))
            runs = std::max(1, QByteArray(argv[i]).mid(7).toInt());

    QTemporaryDir home;
    if (!home.isValid()) return 1;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Nothing listens there: the client starts without any server to talk to.
    environment.insert(QStringLiteral("MIVELO_API_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9/api"));
    environment.insert(QStringLiteral("MIVELO_UPDATE_MANIFEST_URL"),
                       QStringLiteral("http://127.0.0.1:9/update/manifest.json"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")) &&
        !environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString folder = QCoreApplication::applicationDirPath();
    const QString empty = folder + QStringLiteral("/bench_startup_empty_window");
    const QString client = folder + QStringLiteral("/bench_startup_client");
    // One start of each first, untimed: the files are then in the page cache for both.
    if (timeChild(empty, environment) < 0 || timeChild(client, environment) < 0) {
        std::fprintf(stderr, "a child failed to start or to paint\n");
        return 1;
    }
    std::vector<double> emptyMs, clientMs;
    for (int i = 0; i < runs; ++i) {
        const double e = timeChild(empty, environment);
        const double c = timeChild(client, environment);
        if (e < 0 || c < 0) {
            std::fprintf(stderr, "a child failed on run %d\n", i);
            return 1;
        }
        emptyMs.push_back(e);
        clientMs.push_back(c);
    }
    const double e = median(emptyMs), c = median(clientMs);
    std::printf(
        "start to first frame, median of %d runs (platform %s)\n", runs,
        qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"))));
    std::printf("%-28s %10.1f ms\n", "empty Qt Widgets window", e);
    std::printf("%-28s %10.1f ms  (%.2fx the empty window)\n", "client", c, c / e);
    return 0;
}
