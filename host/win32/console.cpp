// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/win32/console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace mivelo::host::win32 {

// Looks for a console in order of preference: the parent's, which ends the search with the streams
// left as they are, then a new one under a debugger, onto which stdout and stderr are redirected.
ConsoleOutcome attachConsole(ConsoleCalls& calls) {
    if (calls.attachToParent()) return ConsoleOutcome::Parent;
    // The short circuit matters: without a debugger, allocate is not called and no console window
    // opens.
    if (!calls.debuggerPresent() || !calls.allocate()) return ConsoleOutcome::None;
    // stdout goes first, because stderr falls back on a copy of its descriptor.
    for (int fd : {1, 2}) {
        if (!calls.reopenOnConsole(fd)) calls.duplicateStdoutOnto(fd);
    }
    calls.resynchroniseStreams();
    return ConsoleOutcome::Allocated;
}

namespace {

struct SystemConsoleCalls final : ConsoleCalls {
    bool attachToParent() override { return AttachConsole(ATTACH_PARENT_PROCESS) != 0; }
    bool debuggerPresent() override { return IsDebuggerPresent() != 0; }
    bool allocate() override { return AllocConsole() != 0; }
    bool reopenOnConsole(int fd) override {
        FILE* stream = fd == 1 ? stdout : stderr;
        FILE* reopened = nullptr;
        return freopen_s(&reopened, "CONOUT$", "w", stream) == 0 && reopened;
    }
    void duplicateStdoutOnto(int fd) override { _dup2(_fileno(stdout), fd); }
    void resynchroniseStreams() override { std::ios::sync_with_stdio(); }
};

}  // namespace

ConsoleOutcome attachConsole() {
    SystemConsoleCalls calls;
    return attachConsole(calls);
}

}  // namespace mivelo::host::win32
