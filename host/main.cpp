// SPDX-License-Identifier: GPL-3.0-or-later
// The program `mivelo`: prepares the process, starts the application and frames its window.
#include "app/platform/session_bus_probe.h"
#include "app/startup/main.h"
#include "host/window_frame.h"

#include <QApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include "host/win32/command_line.h"
#include "host/win32/console.h"

#include <windows.h>
#include <objbase.h>
#endif

namespace {

// Until the window is on screen, a fatal error of the toolkit (no display, no platform plug-in)
// means the application could not start: exit code 1, not an abort.
std::atomic<bool> starting{true};
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && starting.load()) {
        std::fprintf(stderr, "mivelo : démarrage impossible : %s\n", qUtf8Printable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

bool closeAfterFirstFrame() {
    const QByteArray value = qgetenv("MIVELO_CLOSE_AFTER_FIRST_FRAME");
    return !value.isEmpty() && value != "0";
}

std::vector<std::string> programArguments() {
    std::vector<std::string> arguments;
#ifdef Q_OS_WIN
    // The process's own UTF-16 command line, split by the system's rules.
    arguments = mivelo::host::win32::commandLineArguments(GetCommandLineW());
#else
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
#endif
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    mivelo::host::win32::attachConsole();
    // Single-threaded apartment: COM used by the toolkit and the system dialogs runs on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    previousHandler = qInstallMessageHandler(messageHandler);
#ifndef Q_OS_WIN
    // Before the application object and its threads: a session bus that never answers would hold
    // the first window for ever, and the environment is changed while nothing else reads it.
    mivelo::leaveOutSilentSessionBus(std::chrono::seconds(1));
#endif
    int code = 0;
    {
        QApplication app(argc, argv);
        mivelo::host::applyDesktopIdentity();
        // Read before the application sets its own palette: what the desktop reports.
        const bool desktopDark = mivelo::host::isDarkPalette(QGuiApplication::palette());

        mivelo::HostHandoff handoff;
        handoff.arguments = programArguments();
        handoff.present = [desktopDark](QWidget* shell) {
            const mivelo::host::WindowFrame::Options options{desktopDark, closeAfterFirstFrame()};
            if (!mivelo::host::WindowFrame::present(shell, options)) {
                std::fprintf(stderr, "mivelo : impossible de créer la fenêtre principale\n");
                QCoreApplication::exit(1);
                return;
            }
            starting = false;
        };
        code = mivelo::runApplication(app, std::move(handoff));
    }
#ifdef Q_OS_WIN
    if (SUCCEEDED(com)) CoUninitialize();
#endif
    return code;
}
