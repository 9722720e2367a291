// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QWidget>
#include <QWindow>

// Resources of a static library are registered by hand (outside any namespace).
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace mivelo::host {

void applyDesktopIdentity() {
    initIconResources();
    QGuiApplication::setDesktopFileName(QStringLiteral("mivelo"));
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("mivelo"), QIcon(QStringLiteral(":/mivelo/mivelo.svg"))));
}

bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

WindowFrame::WindowFrame(QWidget* shell, Options options)
    : QObject(shell), shell_(shell), options_(options) {
    fallback_.setSingleShot(true);
    fallback_.setInterval(kFirstFrameFallbackMs);
    connect(&fallback_, &QTimer::timeout, this, [this] { reveal(false); });
}

WindowFrame* WindowFrame::present(QWidget* shell, Options options) {
    if (!shell) return nullptr;
    // On Linux the window manager adds the display name to every title: keep it to "mivelo" alone.
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(kWindowTitle));
    shell->setWindowTitle(QString::fromLatin1(kWindowTitle));
    shell->move(kWindowOrigin);
    shell->resize(kWindowSize);

    shell->winId();  // creates the native window, still hidden
    if (!shell->windowHandle() || !shell->windowHandle()->handle()) return nullptr;
    // Origin and size are those of the whole window, frame included, where the window system
    // knows the frame before showing (Windows); elsewhere the frame is added around this size.
    const QMargins frameMargins = shell->windowHandle()->frameMargins();
    if (!frameMargins.isNull()) {
        shell->resize(kWindowSize.shrunkBy(frameMargins));
        shell->move(kWindowOrigin);
    }
    auto* frame = new WindowFrame(shell, options);
    platform::holdFromScreen(shell, true);
    platform::prepareWindow(shell, options.desktopDark);
    shell->installEventFilter(frame);
    frame->fallback_.start();
    shell->show();
    return frame;
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    // The window paints its whole tree, then flushes it to the screen, within the same call: a
    // call queued from its paint event runs once that frame is on the window.
    if (watched == shell_ && event->type() == QEvent::Paint && !drawn_) {
        drawn_ = true;
        QMetaObject::invokeMethod(
            this, [this] { reveal(true); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void WindowFrame::reveal(bool drawn) {
    if (revealed_ || !shell_) {
        // Drawn after the fallback showed it: the self-test still waits for a real frame.
        if (drawn && options_.closeAfterFirstFrame && shell_)
            QTimer::singleShot(0, shell_, &QWidget::close);
        return;
    }
    revealed_ = true;
    fallback_.stop();
    if (drawn) shell_->removeEventFilter(this);
    platform::holdFromScreen(shell_, false);
    emit shown(drawn);
    if (drawn && options_.closeAfterFirstFrame) QTimer::singleShot(0, shell_, &QWidget::close);
}

}  // namespace mivelo::host
