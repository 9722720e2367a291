// The Windows side of the main window: the frame's outer rectangle at the monitor's DPI, the title
// bar that follows the user's light or dark choice, and cloaking until the first frame is drawn.
#include "host/window_frame.h"
#include "host/win32/dpi.h"
#include "host/win32/title_bar.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <windows.h>
#include <shellscalingapi.h>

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
        const bool themeChanged = msg->message == WM_DWMCOLORIZATIONCOLORCHANGED ||
            (msg->message == WM_SETTINGCHANGE && msg->lParam &&
             lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0);
        if (themeChanged) win32::applyTitleBarTheme(window_);
        return false;  // the toolkit handles the message as usual
    }

private:
    HWND window_;
};

unsigned dpiOfMonitorAt(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = win32::kBaseDpi, dpiY = win32::kBaseDpi;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return win32::kBaseDpi;
    return dpiX;
}

}  // namespace

void prepareWindow(QWidget* shell, bool) {
    const HWND window = reinterpret_cast<HWND>(shell->winId());
    // The origin and size are those of the whole window, frame included, scaled by the DPI of the
    // monitor nearest to the origin.
    const POINT origin{kWindowOrigin.x(), kWindowOrigin.y()};
    const win32::ScaledRect rect = win32::scaleToDpi(origin.x, origin.y, kWindowSize.width(), kWindowSize.height(),
                                                     dpiOfMonitorAt(origin));
    SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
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
