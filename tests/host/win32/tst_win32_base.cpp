// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of the host's Qt-free Windows code and of the resources of mivelo.exe, run under Wine.
#include "host/win32/command_line.h"
#include "host/win32/console.h"
#include "host/win32/registry.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace mivelo::host::win32;

namespace {

// Raised only by check() and turned into the exit code by main().
int failures = 0;

// Passing checks print nothing. A failure is counted and the run goes on, so one run reports all
// failing cases. Without a detail the colon is left out, as in "FAIL version / present".
void check(bool ok, const char* group, const std::string& name, const std::string& detail = {}) {
    if (ok) return;
    ++failures;
    std::printf("FAIL %s / %s%s%s\n", group, name.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
}

// The angle brackets keep empty arguments visible: an empty string followed by x prints as [<>,
// <x>].
std::string show(const std::vector<std::string>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + ("<" + list[i] + ">");
    return out + "]";
}

std::wstring repeated(wchar_t unit, size_t count) { return std::wstring(count, unit); }

// Two rules are pinned down here: text is cut at 32767 UTF-16 units, and a lone surrogate makes
// the whole result empty instead of being replaced or skipped.
void toUtf8Table() {
    struct Case {
        const char* name;
        std::wstring input;
        std::string expected;
    };
    // Two UTF-16 units for one character, which becomes the four bytes F0 9F 98 80 in UTF-8. It
    // therefore counts as two towards the cap.
    const std::wstring pair = L"\xD83D\xDE00";  // U+1F600
    // The last two rows probe the cap around a pair. After 32766 x's, the cut at 32767 keeps only
    // the first half of the pair, which is invalid, so the result is empty. After 32765 x's, the
    // pair ends exactly at 32767 and is kept, and only "yz" is lost.
    const std::vector<Case> cases = {
        {"empty", L"", ""},
        {"ascii", L"--verbose", "--verbose"},
        {"accents", L"\x00E9t\x00E9 \x20AC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"surrogate pair", L"a" + pair + L"b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"lone high surrogate at the end", L"abc\xD800", ""},
        {"lone low surrogate inside", std::wstring(L"a") + L'\xDC00' + L"b", ""},
        {"pair in the wrong order", L"\xDE00\xD83D", ""},
        {"exactly at the cap", repeated(L'x', 32767), std::string(32767, 'x')},
        {"over the cap is cut", repeated(L'x', 40000), std::string(32767, 'x')},
        {"cap falls inside a pair", repeated(L'x', 32766) + pair, ""},
        {"pair just before the cap", repeated(L'x', 32765) + pair + L"yz",
         std::string(32765, 'x') + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        // The message gives lengths rather than texts because some cases are 32767 characters
        // long; the comparison itself is on the full content.
        const std::string got = toUtf8(c.input.c_str());
        check(got == c.expected, "toUtf8", c.name,
              "got " + std::to_string(got.size()) + " bytes, expected " +
                  std::to_string(c.expected.size()));
    }
    check(toUtf8(nullptr).empty(), "toUtf8", "null");
    // The zero ends the text even before the cap.
    const wchar_t withZero[] = {L'a', L'b', L'\0', L'c', L'\0'};
    check(toUtf8(withZero) == "ab", "toUtf8", "stops at the zero");
}

// The first word is the program and is never part of the expected list, even when it is quoted and
// contains spaces.
void commandLineTable() {
    struct Case {
        const char* name;
        const wchar_t* commandLine;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"program only", L"mivelo.exe", {}},
        {"program path with spaces", L"\"C:\\Program Files\\Mivelo\\mivelo.exe\" --a", {"--a"}},
        {"plain words", L"mivelo.exe un deux", {"un", "deux"}},
        {"runs of spaces and tabs", L"mivelo.exe   un \t deux  ", {"un", "deux"}},
        {"quoted words", L"mivelo.exe \"deux mots\" trois", {"deux mots", "trois"}},
        {"quote inside a word", L"mivelo.exe a\"b c\"d", {"ab cd"}},
        {"empty quoted argument", L"mivelo.exe \"\" x", {"", "x"}},
        {"backslashes before a letter stay",
         L"mivelo.exe C:\\dossier\\\\fichier",
         {"C:\\dossier\\\\fichier"}},
        {"escaped quote", L"mivelo.exe a\\\"b", {"a\"b"}},
        {"two backslashes then quote", L"mivelo.exe \"a\\\\\" b", {"a\\", "b"}},
        {"three backslashes then quote", L"mivelo.exe a\\\\\\\"b", {"a\\\"b"}},
        {"non-ASCII arguments",
         L"mivelo.exe \x00E9t\x00E9 \xD83D\xDE00",
         {"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}},
        {"invalid argument becomes empty", L"mivelo.exe ok \xD800x", {"ok", ""}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = commandLineArguments(c.commandLine);
        // Comparing whole lists also checks the number of arguments, so an empty or invalid
        // argument must keep its place as an empty string instead of vanishing.
        check(got == c.expected, "commandLineArguments", c.name,
              "got " + show(got) + ", expected " + show(c.expected));
    }
    check(commandLineArguments(nullptr).empty(), "commandLineArguments", "null");
}

// The theme choice read back from a key that the test writes in the current user's hive.
void registryTable() {
    // A subkey of its own keeps the test away from the user's real theme setting. The whole Tests
    // branch is deleted at the end.
    const wchar_t* key = L"Software\\Mivelo\\Tests\\Personalize";
    struct Case {
        const char* name;
        std::optional<DWORD> dword;  // written as REG_DWORD
        const wchar_t* text;         // written as REG_SZ instead, when set
        std::optional<std::uint32_t> read;
        std::optional<bool> dark;
    };
    // A stored 0 means dark and any other number light. A missing value or one of the wrong type
    // gives no answer at all, which must stay distinct from light.
    const Case cases[] = {
        {"dark applications", 0u, nullptr, 0u, true},
        {"light applications", 1u, nullptr, 1u, false},
        {"any other number is light", 7u, nullptr, 7u, false},
        {"missing value", std::nullopt, nullptr, std::nullopt, std::nullopt},
        {"text instead of a number", std::nullopt, L"0", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        HKEY handle = nullptr;
        // Opens the key if it is already there, so all rows work on the same key. A failure is
        // counted and the row skipped, since the calls below need a valid handle.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            nullptr) != ERROR_SUCCESS) {
            check(false, "registry", c.name, "cannot create the test key");
            continue;
        }
        // Clears what the previous row wrote; otherwise the missing-value row would read the 7 of
        // the row before it. On a key without the value the call fails, and that result is ignored
        // on purpose.
        RegDeleteValueW(handle, kAppsUseLightTheme);
        if (c.dword) {
            const DWORD v = *c.dword;
            RegSetValueExW(handle, kAppsUseLightTheme, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&v), sizeof(v));
        } else if (c.text) {
            // The size is in bytes and includes the terminating zero: for L"0" it is (1 + 1) × 2 =
            // 4. That equals the size of a DWORD, so only the stored type tells this value from a
            // number.
            RegSetValueExW(handle, kAppsUseLightTheme, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(c.text),
                           static_cast<DWORD>((wcslen(c.text) + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(handle);
        // The function is given the path and not the handle, so it opens the key itself, as it
        // would outside the test.
        const std::optional<std::uint32_t> read = readCurrentUserDword(key, kAppsUseLightTheme);
        check(read == c.read, "registry", c.name,
              read ? "read " + std::to_string(*read) : "read nothing");
        // Fed with the value just read, not with the expected one, so the row covers the chain
        // from the registry to the title bar.
        check(darkTitleBarFor(read) == c.dark, "darkTitleBarFor", c.name);
    }
    // Removes the branch with its subkeys, which also sets up the last check: a missing key must
    // read as nothing, like a missing value.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Mivelo\\Tests");
    check(!readCurrentUserDword(key, kAppsUseLightTheme), "registry", "missing key");
}

// A scripted console: the flags decide what each step answers, and the log records the steps in
// call order. By default there is no parent console and no debugger, and the other steps succeed.
struct FakeConsole final : ConsoleCalls {
    bool parent = false, debugger = false, allocates = true, reopens1 = true, reopens2 = true;
    std::string log;
    // The comma goes in front of each step but the first, so the log can be compared with a plain
    // list such as "attach,debugger".
    void note(const char* step) { log += log.empty() ? step : std::string(",") + step; }
    bool attachToParent() override {
        note("attach");
        return parent;
    }
    bool debuggerPresent() override {
        note("debugger");
        return debugger;
    }
    bool allocate() override {
        note("alloc");
        return allocates;
    }
    // Any descriptor other than 1 is logged and answered as stderr.
    bool reopenOnConsole(int fd) override {
        note(fd == 1 ? "reopen1" : "reopen2");
        return fd == 1 ? reopens1 : reopens2;
    }
    void duplicateStdoutOnto(int fd) override { note(fd == 1 ? "dup1" : "dup2"); }
    void resynchroniseStreams() override { note("sync"); }
};

// The log is compared as a whole, so a row fails not only on a wrong order but also when
// attachConsole() takes a step it should have left out.
void consoleTable() {
    struct Case {
        const char* name;
        bool parent, debugger, allocates, reopens1, reopens2;
        ConsoleOutcome outcome;
        const char* log;
    };
    // A stream that cannot be reopened does not undo the new console. When stdout fails, dup1
    // follows reopen1 at once, stderr is still tried, the streams are synchronised and the outcome
    // stays Allocated.
    const Case cases[] = {
        {"started from a console", true, true, true, true, true, ConsoleOutcome::Parent, "attach"},
        {"started from the desktop", false, false, true, true, true, ConsoleOutcome::None,
         "attach,debugger"},
        {"debugger, no console possible", false, true, false, true, true, ConsoleOutcome::None,
         "attach,debugger,alloc"},
        {"debugger, new console", false, true, true, true, true, ConsoleOutcome::Allocated,
         "attach,debugger,alloc,reopen1,reopen2,sync"},
        {"stdout cannot be reopened", false, true, true, false, true, ConsoleOutcome::Allocated,
         "attach,debugger,alloc,reopen1,dup1,reopen2,sync"},
        {"stderr cannot be reopened", false, true, true, true, false, ConsoleOutcome::Allocated,
         "attach,debugger,alloc,reopen1,reopen2,dup2,sync"},
    };
    for (const Case& c : cases) {
        // A new fake for each row, so the log starts empty.
        FakeConsole fake;
        fake.parent = c.parent;
        fake.debugger = c.debugger;
        fake.allocates = c.allocates;
        fake.reopens1 = c.reopens1;
        fake.reopens2 = c.reopens2;
        const ConsoleOutcome outcome = attachConsole(fake);
        check(outcome == c.outcome, "attachConsole", c.name, "wrong outcome");
        check(fake.log == c.log, "attachConsole", c.name, "steps " + fake.log);
    }
}

// The block named in the path must match the one in the version resource, otherwise every lookup
// yields "<absent>". VerQueryValueW returns a pointer into the block, so the text is copied before
// it is returned.
std::wstring versionString(const std::vector<BYTE>& block, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040C04B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || !value) return L"<absent>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

// A null module handle means the running program, so the version, icon and manifest checked here
// are those linked into this executable.
void resourceChecks() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The size is 0 when there is no version resource. The block is then empty, and the && below
    // keeps it from being read.
    const DWORD size = GetFileVersionInfoSizeW(exe, nullptr);
    std::vector<BYTE> block(size);
    check(size > 0 && GetFileVersionInfoW(exe, 0, size, block.data()), "version", "present");
    if (size > 0) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        check(
            VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed,
            "version", "fixed part");
        if (fixed) {
            // MAKELONG takes the low word first: MAKELONG(0, 1) is 0x00010000, that is 1.0, and
            // MAKELONG(5, 5) holds the last two numbers.
            check(fixed->dwFileVersionMS == MAKELONG(0, 1) &&
                      fixed->dwFileVersionLS == MAKELONG(5, 5),
                  "version", "file version 1.0.5.5");
            check(fixed->dwProductVersionMS == MAKELONG(0, 1) &&
                      fixed->dwProductVersionLS == MAKELONG(5, 5),
                  "version", "product version 1.0.5.5");
        }
        const struct {
            const wchar_t* key;
            const wchar_t* value;
        } strings[] = {
            {L"ProductName", L"mivelo"},  {L"FileDescription", L"mivelo"},
            {L"InternalName", L"mivelo"}, {L"OriginalFilename", L"mivelo.exe"},
            {L"FileVersion", L"1.0.5+5"}, {L"ProductVersion", L"1.0.5+5"},
        };
        for (const auto& s : strings)
            check(versionString(block, s.key) == s.value, "version", toUtf8(s.key),
                  toUtf8(versionString(block, s.key).c_str()));
    }

    // Icon 101 is a group with the small and the large sizes.
    HRSRC group =
        FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    check(group != nullptr, "icon", "group 101");
    if (group) {
#pragma pack(push, 2)
        // The stored entries are 14 bytes long: 4 single bytes, two words, a double word and a
        // word. With default alignment the compiler would pad each to 16 and move the first one
        // from offset 6 to 8, so the sizes would be misread.
        struct Entry {
            BYTE width, height, colours, reserved;
            WORD planes, bits;
            DWORD bytes;
            WORD id;
        };
        struct Directory {
            WORD reserved, type, count;
            // Declared with one element, but the resource holds as many entries as count says.
            Entry entries[1];
        };
#pragma pack(pop)
        // The pointer leads into the loaded program, so there is nothing to free. It is null if
        // loading failed, which the loop condition below catches.
        const auto* dir = static_cast<const Directory*>(LockResource(LoadResource(nullptr, group)));
        std::vector<int> sizes;
        // The width is a single byte and cannot hold 256, so the icon format stores that size as
        // 0.
        for (WORD i = 0; dir && i < dir->count; ++i)
            sizes.push_back(dir->entries[i].width ? dir->entries[i].width : 256);
        for (int wanted : {16, 32, 48, 256}) {
            bool found = false;
            for (int s : sizes) found = found || s == wanted;
            check(found, "icon", "size " + std::to_string(wanted));
        }
    }

    HRSRC manifest =
        FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    check(manifest != nullptr, "manifest", "resource 1");
    if (manifest) {
        const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, manifest)));
        // The resource is not zero-terminated, so its length has to be given.
        const std::string text(data, SizeofResource(nullptr, manifest));
        for (const char* needle :
             {"level=\"asInvoker\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            check(text.find(needle) != std::string::npos, "manifest", needle);
    }
}

}  // namespace

// Each group runs even if an earlier one failed. The exit code is 0 only if no check failed, and 1
// otherwise, whatever the count.
int main() {
    toUtf8Table();
    commandLineTable();
    registryTable();
    consoleTable();
    resourceChecks();
    std::printf("%s: %d failure(s)\n", failures ? "FAIL" : "PASS", failures);
    return failures ? 1 : 0;
}
