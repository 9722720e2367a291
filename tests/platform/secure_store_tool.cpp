// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a FileSecureStore from another process for the cross-process and crash tests.
//   secure_store_tool write <folder> <key> <value>   exit 0, or 2 on failure
//   secure_store_tool read <folder> <key>            prints the value; exit 0, 1 when absent, 2 on failure
//   secure_store_tool remove <folder> <key>          exit 0, or 2 on failure
//   secure_store_tool count <folder> <key> <n>       writes 1..n, printing "ack <i>" after each write
// The store is <folder>/store.dat with its key in <folder>/store.key.
#include "app/platform/file_secure_store.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace mivelo;

namespace {

QCoro::Task<int> runCommand(QStringList args) {
    FileSecureStore store(args.at(1) + QStringLiteral("/store.dat"),
                          makeKeyFileProvider(args.at(1) + QStringLiteral("/store.key")));
    try {
        const QString& command = args.at(0);
        if (command == QLatin1String("write") && args.size() == 4) {
            co_await store.write(args.at(2), args.at(3));
            co_return 0;
        }
        if (command == QLatin1String("read") && args.size() == 3) {
            const std::optional<QString> value = co_await store.read(args.at(2));
            if (!value) co_return 1;
            std::fputs(value->toUtf8().constData(), stdout);
            co_return 0;
        }
        if (command == QLatin1String("remove") && args.size() == 3) {
            co_await store.remove(args.at(2));
            co_return 0;
        }
        if (command == QLatin1String("count") && args.size() == 4) {
            const int last = args.at(3).toInt();
            for (int i = 1; i <= last; ++i) {
                co_await store.write(args.at(2), QString::number(i));
                std::printf("ack %d\n", i);
                std::fflush(stdout);
            }
            co_return 0;
        }
        std::fputs("bad arguments\n", stderr);
        co_return 64;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", displayTextOf(e).toUtf8().constData());
        co_return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fputs("usage: secure_store_tool write|read|remove|count <folder> <key> [value|n]\n",
                   stderr);
        return 64;
    }
    return QCoro::waitFor(runCommand(std::move(args)));
}
