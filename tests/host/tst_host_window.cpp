// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/window_frame.h"

#include <QApplication>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#ifdef MIVELO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

using namespace mivelo::host;

namespace {

// Content that counts its paint events: the window must not be revealed before it was drawn.
class PaintProbe : public QWidget {
public:
    // Raised only by paintEvent, so 0 means that no paint event has reached the widget yet.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), QColor(0xF7, 0xF9, 0xF5));
    }
};

// Swallows the window's paint events, as if its first frame never came.
class PaintBlocker : public QObject {
protected:
    // Returning true for a paint event ends its delivery there, so neither the watched window nor
    // a filter installed earlier sees it. Other events return false and go on as usual.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }
};

#ifdef MIVELO_HAVE_XCB
// A text property of a window as the window manager reads it.
QByteArray x11Property(QWindow* window, const char* name) {
    // The interface exists only on the xcb platform and is null elsewhere, so callers check
    // platformName() before they come here.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    // The 1 asks for the atom only if it already exists. A name that nobody has registered then
    // gives a valid reply holding the null atom, instead of creating a new atom on the server. The
    // null last argument drops error details, so a failed request shows up only as a null reply.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr);
    if (!atom) return "<no atom>";
    // xcb replies are allocated with malloc and belong to the caller, so the atom is copied out
    // before the reply is freed.
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    // The 0 after the connection leaves the property in place after reading. The length of 1024
    // counts 32-bit units, so up to 4096 bytes come back, and any property type is accepted.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, xcb_window_t(window->winId()), property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                               nullptr);
    if (!reply) return "<no reply>";
    // The value is not zero-terminated, so its length must be passed. QByteArray makes a deep copy
    // here, which is what allows the reply to be freed before returning.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}
#endif

}  // namespace

// The window tests share one life cycle: build a shell on the heap, hand it to
// WindowFrame::present, wait until the frame reports it revealed, check it, close it and wait for
// its deletion. Reveal and deletion both need the event loop, hence the QTRY macros.
class TestHostWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other test functions, so the identity is applied before
    // any of them creates a window.
    void initTestCase() { applyDesktopIdentity(); }

    // The shell starts with another title and size than the expected ones, so the checks prove
    // that present() replaces both.
    void opensTitledPlacedAndSized() {
        QPointer<QMainWindow> shell = new QMainWindow;
        // A failing QVERIFY or QCOMPARE returns from the function at once, and this guard then
        // deletes the window. After a normal close the QPointer is already null, and deleting null
        // does nothing.
        const auto cleanup = qScopeGuard([&] { delete shell; });
        // Closing deletes the window through the event loop and not inside close(), so the end of
        // the test has to wait for the pointer to become null.
        shell->setAttribute(Qt::WA_DeleteOnClose);
        shell->setWindowTitle("Mivelo");
        shell->resize(1100, 760);
        shell->setCentralWidget(new PaintProbe);

        WindowFrame* frame = WindowFrame::present(shell, {});
        QVERIFY(frame);
        QCOMPARE(shell->windowTitle(), QString("mivelo"));
        // Otherwise the window system shows "mivelo — <display name>".
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString("mivelo"));
        // The whole window, frame included, where the window system tells the frame before showing.
        QCOMPARE(shell->frameGeometry(), QRect(10, 10, 1280, 720));
        // The native window must exist as soon as present() returns, before the frame is revealed.
        QVERIFY(shell->windowHandle() && shell->windowHandle()->handle());
        // Named after its desktop entry, with the program's icon (the built-in one here: no icon
        // theme holds it in the test environment).
        QCOMPARE(QGuiApplication::desktopFileName(), QString("mivelo"));
        // The device pixel ratio is fixed at 1.0, so 64 × 64 units are 64 × 64 pixels whatever the
        // screen's scale.
        const QImage icon = shell->windowIcon().pixmap(QSize(64, 64), 1.0).toImage();
        QCOMPARE(icon.size(), QSize(64, 64));
        QCOMPARE(icon.pixelColor(32, 10).alpha(), 255);  // drawn, not an empty pixmap
        QTRY_VERIFY(frame->revealed());
        // This asks the QWindow rather than the widget, and only after the reveal, when the window
        // has been put on screen.
        QCOMPARE(shell->windowHandle()->frameGeometry(), QRect(10, 10, 1280, 720));
        shell->close();
        QTRY_VERIFY(shell.isNull());
    }

    // Logical units on any monitor: run again as tst_host_window_150 with a 150 % scale.
    void scalesToTheMonitor() {
        const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
        if (!factor.isEmpty() && factor != "1.5") QSKIP("checked at 100 % and 150 % only");
        const qreal ratio = factor == "1.5" ? 1.5 : 1.0;
        QPointer<QMainWindow> shell = new QMainWindow;
        const auto cleanup = qScopeGuard([&] { delete shell; });
        shell->setAttribute(Qt::WA_DeleteOnClose);
        shell->setCentralWidget(new PaintProbe);
        WindowFrame* frame = WindowFrame::present(shell, {});
        QVERIFY(frame);
        QTRY_VERIFY(frame->revealed());
        // Still 1280 × 720 logical units, so 1920 × 1080 pixels at 150 %.
        QCOMPARE(shell->frameGeometry(), QRect(10, 10, 1280, 720));
        QCOMPARE(shell->windowHandle()->devicePixelRatio(), ratio);
        // grab() returns device pixels while size() is in logical units: a content width of 1280
        // must give 1920 pixels at a ratio of 1.5.
        QCOMPARE(shell->grab().size(), shell->size() * ratio);
        shell->close();
        QTRY_VERIFY(shell.isNull());
    }

    // The rows cross the two switches. Only a window that was really drawn may close itself, so
    // expectClosed is true in just the row where paints pass and closing is requested.
    void showsOnlyOnceDrawn_data() {
        QTest::addColumn<bool>("paintsBlocked");
        QTest::addColumn<bool>("closeAfterFirstFrame");
        QTest::addColumn<bool>("expectDrawn");
        QTest::addColumn<bool>("expectClosed");
        QTest::newRow("drawn, stays open") << false << false << true << false;
        QTest::newRow("drawn, self-test closes it") << false << true << true << true;
        QTest::newRow("never drawn, shown by the fallback") << true << false << false << false;
        QTest::newRow("never drawn, self-test does not close") << true << true << false << false;
    }
    void showsOnlyOnceDrawn() {
        QFETCH(bool, paintsBlocked);
        QFETCH(bool, closeAfterFirstFrame);
        QFETCH(bool, expectDrawn);
        QFETCH(bool, expectClosed);

        // Declared before the guard, so it is destroyed after it: on an early return the window
        // goes first, while its filter still exists.
        PaintBlocker blocker;
        QPointer<QMainWindow> shell = new QMainWindow;
        const auto cleanup = qScopeGuard([&] { delete shell; });
        shell->setAttribute(Qt::WA_DeleteOnClose);
        auto* probe = new PaintProbe;
        shell->setCentralWidget(probe);

        WindowFrame* frame = WindowFrame::present(shell, {false, closeAfterFirstFrame});
        QVERIFY(frame);
        // Installed after the frame's own filter, so it sees the paint events first.
        if (paintsBlocked) shell->installEventFilter(&blocker);
        // The test has not entered an event loop since present(), so these checks see a window
        // that counts as visible but has not painted its content.
        QVERIFY(shell->isVisible());
        // Kept transparent on X11; elsewhere the window system shows nothing before the first
        // buffer anyway.
        if (QGuiApplication::platformName() == "xcb")
            QCOMPARE(shell->windowHandle()->opacity(), 0.0);
        QVERIFY(!frame->revealed());
        QCOMPARE(probe->paints, 0);

        // A count of 0 is a valid result when paints are blocked, so -1 stands for a signal that
        // has not come yet.
        int paintsWhenShown = -1;
        bool shownDrawn = false;
        qreal opacityWhenShown = -1;
        // The values are recorded inside the slot because the window may close itself and be
        // deleted soon afterwards. Read later, the paint count could also include further frames.
        connect(frame, &WindowFrame::shown, this, [&](bool drawn) {
            paintsWhenShown = probe->paints;
            shownDrawn = drawn;
            opacityWhenShown = shell->windowHandle()->opacity();
        });
        // With paints blocked, only the fallback can show the window, so the wait has to outlast
        // it; the extra 2000 ms are a margin for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(paintsWhenShown >= 0, kFirstFrameFallbackMs + 2000);
        QCOMPARE(shownDrawn, expectDrawn);
        QCOMPARE(opacityWhenShown, 1.0);
        if (expectDrawn) QVERIFY(paintsWhenShown > 0);

        if (expectClosed) {
            QTRY_VERIFY(shell.isNull());
        } else {
            // Leaves time for an unwanted self-close to happen before the window is declared still
            // open.
            QTest::qWait(100);
            QVERIFY(!shell.isNull() && shell->isVisible());
            shell->removeEventFilter(&blocker);
            shell->close();
            QTRY_VERIFY(shell.isNull());
        }
    }

    // On an X server: what the window manager is told about the window.
    void x11FrameFollowsTheDesktop_data() {
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<QByteArray>("variant");
        QTest::newRow("dark desktop") << true << QByteArray("dark");
        QTest::newRow("light desktop") << false << QByteArray("light");
    }
    void x11FrameFollowsTheDesktop() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (run as tst_host_window_x11)");
#ifdef MIVELO_HAVE_XCB
        QFETCH(bool, desktopDark);
        QFETCH(QByteArray, variant);
        QPointer<QMainWindow> shell = new QMainWindow;
        const auto cleanup = qScopeGuard([&] { delete shell; });
        shell->setAttribute(Qt::WA_DeleteOnClose);
        shell->setCentralWidget(new PaintProbe);
        WindowFrame* frame = WindowFrame::present(shell, {desktopDark, false});
        QVERIFY(frame);
        // The properties are read only once the window is revealed, so the server has already been
        // told about it.
        QTRY_VERIFY(frame->revealed());
        QCOMPARE(x11Property(shell->windowHandle(), "_GTK_THEME_VARIANT"), variant);
        // The title alone, without the application's display name after it.
        QCOMPARE(x11Property(shell->windowHandle(), "_NET_WM_NAME"), QByteArray("mivelo"));
        shell->close();
        QTRY_VERIFY(shell.isNull());
#endif
    }

    void darkPaletteIsRecognised_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("dark");
        QPalette light;
        light.setColor(QPalette::Window, QColor(0xF7, 0xF9, 0xF5));
        light.setColor(QPalette::WindowText, QColor(0x1A, 0x1C, 0x19));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        QTest::newRow("light desktop") << light << false;
        QTest::newRow("dark desktop") << dark << true;
        // Only a button colour is given here, and Qt derives the window and text colours from it.
        // The rows above set those two directly.
        QTest::newRow("derived from a dark button colour")
            << QPalette(QColor(0x30, 0x30, 0x30)) << true;
        QTest::newRow("derived from a light button colour")
            << QPalette(QColor(0xE0, 0xE0, 0xE0)) << false;
    }
    void darkPaletteIsRecognised() {
        QFETCH(QPalette, palette);
        QFETCH(bool, dark);
        QCOMPARE(isDarkPalette(palette), dark);
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
