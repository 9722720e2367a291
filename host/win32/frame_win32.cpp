// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows side of the main window: the title bar that follows the user's light or dark choice,
// and cloaking until the first frame is drawn.
#include "host/window_frame.h"
#include "host/win32/title_bar.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <windows.h>

namespace mivelo::host::platform {

namespace {

// Follows changes of the user's light or dark choice while the program runs.
class TitleBarFilter final : public QAbstractNativeEventFilter {
public:
    explicit TitleBarFilter(HWND window) : window_(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != window_) return false;
        // The colour change message is what the title bar is tied to; the setting change named
        // "ImmersiveColorSet" is what Windows 10 and 11 send when light or dark mode is switched.
        const bool themeChanged =
            msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ||
            (msg->message == WM_SETTINGCHANGE && msg->lParam &&
             lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0);
        if (themeChanged) win32::applyTitleBarTheme(window_);
        return false;  // the toolkit handles the message as usual
    }

private:
    HWND window_;
};

}  // namespace

void prepareWindow(QWidget* shell, bool) {
    const HWND window = reinterpret_cast<HWND>(shell->winId());
    win32::applyTitleBarTheme(window);
    // Lives as long as the process: the dispatcher holds a plain pointer to it.
    static TitleBarFilter* filter = nullptr;
    if (!filter) {
        filter = new TitleBarFilter(window);
        QCoreApplication::instance()->installNativeEventFilter(filter);
    }
}

void holdFromScreen(QWidget* shell, bool hold) {
    // Cloaked, the window is shown and painted but not composed on screen: no white client area
    // before the first frame.
    win32::setCloaked(reinterpret_cast<HWND>(shell->winId()), hold);
}

}  // namespace mivelo::host::platform
