// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

class QWidget;
class QWindow;

namespace mivelo::host {

// The main window as the program opens it: its title, and its place and size in logical units.
// The toolkit maps them to the pixels of the monitor the window is on (1920 × 1080 at 150 %).
inline constexpr const char* kWindowTitle = "mivelo";
inline constexpr QPoint kWindowOrigin{10, 10};
inline constexpr QSize kWindowSize{1280, 720};

// A window that never got drawn is shown anyway after this long, rather than never.
inline constexpr int kFirstFrameFallbackMs = 3000;

// How the desktop knows the program: its desktop entry "mivelo" (which also names its windows on
// Wayland) and its icon, from the icon theme where installed, else the one built in.
void applyDesktopIdentity();

// The desktop's palette is dark when its window colour is darker than its text.
bool isDarkPalette(const QPalette& palette);

// Puts the shell's window on screen as the program wants it: titled, placed, sized, and kept out
// of sight until its first frame has been drawn, so that it never appears blank.
class WindowFrame : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool desktopDark = false;           // the desktop's own scheme, for the window's frame
        bool closeAfterFirstFrame = false;  // packaging self-test: close once drawn
    };

    // Creates the native window and frames it; false (nothing shown) when the window cannot be
    // created. The frame object lives as a child of the shell.
    static WindowFrame* present(QWidget* shell, Options options);

    bool firstFrameDrawn() const { return drawn_; }
    bool revealed() const { return revealed_; }

signals:
    // The window became visible to the user; `drawn` is false only when the fallback fired.
    void shown(bool drawn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowFrame(QWidget* shell, Options options);
    void reveal(bool drawn);

    QPointer<QWidget> shell_;
    Options options_;
    QTimer fallback_;
    bool drawn_ = false;
    bool revealed_ = false;
};

// What the host does differently on each platform (host/win32/ on Windows, frame_unix.cpp
// elsewhere).
namespace platform {
// Called once the native window exists, before it is shown.
void prepareWindow(QWidget* shell, bool desktopDark);
// Hides the window from the screen while it is drawn (true), then reveals it (false).
void holdFromScreen(QWidget* shell, bool hold);
}  // namespace platform

}  // namespace mivelo::host
