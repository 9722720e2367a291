// SPDX-License-Identifier: GPL-3.0-or-later
// URL launcher and clipboard on the real Qt services (offscreen platform, URL handlers recorded
// instead of starting a browser).
#include "app/platform/clipboard.h"
#include "app/platform/url_launcher.h"
#include "tests/support/task_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QTest>

using namespace mivelo;
using namespace mivelo::test;

// Checks which addresses the URL launcher hands to the desktop, and that the clipboard wrapper and
// Qt's own clipboard see the same text. A recorder registered as handler for six schemes collects
// the URLs, so a test can compare the launcher's answer with what really went out. The handlers
// stay for the whole run, while the record is emptied before each test function and each data row.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler() is given this slot by name, so it must stay a slot called "open" that takes
    // one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

class TestDesktopServices : public QObject {
    Q_OBJECT

    UrlRecorder recorder_;
    // Schemes the launcher must refuse are listed too: if one slipped through, it would land in
    // the record instead of starting a program on the machine.
    const QStringList schemes_{QStringLiteral("http"),   QStringLiteral("https"),
                               QStringLiteral("file"),   QStringLiteral("javascript"),
                               QStringLiteral("mailto"), QStringLiteral("ftp")};

private slots:
    void initTestCase() {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, &recorder_, "open");
    }
    void cleanupTestCase() {
        // The handlers are global to the process and point at a member of this object, so they are
        // removed before it goes away.
        for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() { recorder_.opened.clear(); }

    void opensWebAddressesOnly_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https site") << "https://mivelo.fr/telechargement?v=1.0.6" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8750/" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://mivelo.fr" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no scheme") << "mivelo.fr" << false;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("mail") << "mailto:contact@mivelo.fr" << false;
        QTest::newRow("other protocol") << "ftp://mivelo.fr/x" << false;
        // The scheme is accepted but the host is empty, so a check of the scheme alone would let
        // this row through.
        QTest::newRow("https without host") << "https:///chemin" << false;
    }
    void opensWebAddressesOnly() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        const QUrl url(address);
        const auto answer = run(platform::urlLauncher().openUrl(url));
        QVERIFY(answer.ok());
        // A refusal is a successful answer that holds false, not a failure, which is why ok() is
        // required for refused addresses as well.
        QCOMPARE(*answer.value, opened);
        QCOMPARE(recorder_.opened.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(recorder_.opened.first(), url);
    }

    void clipboardPlainText() {
        Clipboard& clipboard = platform::clipboard();
        clipboard.setText(QStringLiteral("874.50"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("874.50"));
        QCOMPARE(clipboard.text(), QStringLiteral("874.50"));
        // Setting the text behind the wrapper's back shows that it reads the live clipboard and
        // does not return the text it was last given.
        QGuiApplication::clipboard()->setText(QStringLiteral("Différence : 1,00 €"));
        QCOMPARE(clipboard.text(), QStringLiteral("Différence : 1,00 €"));
    }
};

// The clipboard belongs to QGuiApplication, so this program needs the main function that creates a
// GUI application.
QTEST_MAIN(TestDesktopServices)
#include "tst_desktop_services.moc"
