// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window_frame.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(MIVELO_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace mivelo::host::platform {

namespace {

#if defined(MIVELO_HAVE_XCB) && QT_CONFIG(xcb)
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Window managers that draw title bars in the desktop's dark or light variant read this property.
void setFrameVariant(QWidget* shell, bool dark) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    const QByteArray value = dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(shell->winId()), variant,
                        utf8, 8, uint32_t(value.size()), value.constData());
    xcb_flush(connection);
}
#endif

}  // namespace

void prepareWindow(QWidget* shell, bool desktopDark) {
#if defined(MIVELO_HAVE_XCB) && QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        setFrameVariant(shell, desktopDark);
#else
    Q_UNUSED(shell);
    Q_UNUSED(desktopDark);
#endif
}

void holdFromScreen(QWidget* shell, bool hold) {
    // X11: fully transparent while the first frame is drawn, so the window is mapped and painted
    // but nothing of it shows (without a compositor that honours opacity, the window still has no
    // background of its own to flash). A Wayland surface shows nothing before its first buffer.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shell->setWindowOpacity(hold ? 0.0 : 1.0);
}

}  // namespace mivelo::host::platform
