// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mivelo::host::win32 {

// The calls that attaching a console makes, so that the order of the steps can be checked
// without a debugger or a parent console.
struct ConsoleCalls {
    virtual ~ConsoleCalls() = default;
    virtual bool attachToParent() = 0;
    virtual bool debuggerPresent() = 0;
    virtual bool allocate() = 0;
    // Reopens stdout (fd 1) or stderr (fd 2) on the new console; false when that fails.
    virtual bool reopenOnConsole(int fd) = 0;
    // Makes descriptor `fd` a copy of the standard output's descriptor.
    virtual void duplicateStdoutOnto(int fd) = 0;
    // Lets the C++ streams follow the C streams again.
    virtual void resynchroniseStreams() = 0;
};

enum class ConsoleOutcome { Parent, Allocated, None };

// A GUI program has no console: it writes to its parent's console when started from one, and
// opens its own under a debugger so that its output is seen there.
ConsoleOutcome attachConsole(ConsoleCalls& calls);

// The same, with the real system calls.
ConsoleOutcome attachConsole();

}  // namespace mivelo::host::win32
