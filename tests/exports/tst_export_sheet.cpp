// SPDX-License-Identifier: GPL-3.0-or-later
// The export sheet driven as a person would: its defaults, the query its choices build, the
// fields the whole-data export does without, a period backwards refused, the save dialog that
// proposes the server's name, the download with its progress and « Annuler », and the keyboard.
#include "app/exports/export_sheet.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_error.h"
#include "app/ui/theme.h"
#include "tests/support/signed_in_stub.h"
#include "tests/support/widget_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace mivelo;
using namespace mivelo::test;

namespace {

// Given to the sheet as the shown month and, by default, as today. The 12th is deliberately
// mid-month data: the choice read back in defaults() holds the 1st, so the day given here does not
// reach the period.
const QDate kShown(2026, 3, 12);  // the month page shows March 2026

// The field lists « Tous les comptes » at index 0, so index 1 is id "1" and index 2 is id "2" in
// the rows below. The second account has an empty bank name, which leaves its label as « Livret »
// with no « • » after it.
std::vector<BankAccount> accounts() {
    return {BankAccount(QString("1"), std::nullopt, "Courant", "Banque Verte", std::nullopt, {}),
            BankAccount(QString("2"), std::nullopt, "Livret", "", std::nullopt, {})};
}

// Starts with the UTF-8 byte order mark and ends its lines with CRLF. The saved file is compared
// byte for byte with it, so a text conversion on the way would show.
const QByteArray kCsv =
    "\xEF\xBB\xBF"
    "Date;Libellé;Catégorie;Compte;Montant;Note\r\n"
    "02/03/2026;Boulangerie;Alimentation;Courant;-4,20;\r\n";

// The name in the header differs from both the sheet's fallback name and the names the tests type,
// so a check on the dialog's field tells which of them was used.
StubReply csvReply(QByteArray body, int dripMs = 0) {
    StubReply reply = StubReply::raw(200, "text/csv; charset=utf-8", std::move(body));
    reply.headers.append(
        qMakePair(QByteArray("Content-Disposition"),
                  QByteArray("attachment; filename=\"mivelo-courant-2026-03-01-2026-03-31.csv\"")));
    // Zero sends the body without pacing; cancelledDownload passes 5 to have time to look at the
    // sheet, and stop it, while bytes are still coming.
    reply.dripMs = dripMs;
    return reply;
}

}  // namespace

// Each test opens one sheet in a real active window, acts on it with mouse and keyboard events,
// and answers its requests from the stub's queue. Replies have to be queued before the action that
// sends the request.
class TestExportSheet : public QObject {
    Q_OBJECT
    SignedInStub signedIn;
    // Parent of the sheet and of its save dialog: the helpers search from here, and destroying it
    // takes the sheet along.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QTemporaryDir> folder;
    // Held and not awaited: the test goes on driving the sheet while the task that shows it is
    // still pending.
    QCoro::Task<> showing;

    // Gives null when the window does not become active or the sheet is not visible within 3
    // seconds, so callers check the pointer before using it.
    ExportSheet* openSheet(QDate today = kShown) {
        window = std::make_unique<QWidget>();
        window->resize(900, 760);
        window->show();
        window->activateWindow();
        // Focus and key events depend on an active window: without one QApplication::focusWidget()
        // is null, and the checks on Tab order and on the first focused field could not hold.
        if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
        // The setup takes a bare pointer to the client, which therefore has to outlive the sheet;
        // cleanup() keeps to that order.
        showing = showExportSheet(window.get(),
                                  ExportSetup{signedIn.api.get(), accounts(), kShown, today});
        ExportSheet* sheet = nullptr;
        // The condition also fills the pointer at each turn, so the sheet returned is the one last
        // seen visible, not one found before its creation had finished.
        const bool shown = QTest::qWaitFor(
            [&] { return (sheet = window->findChild<ExportSheet*>()) && sheet->isVisible(); },
            3000);
        return shown ? sheet : nullptr;
    }
    // The save dialog the sheet opens, once shown; null when it never comes.
    QFileDialog* saveDialog() {
        QFileDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Searched by its own object name among the window's children, which also lets
                // queryOfTheChoices prove that no dialog exists after a refusal.
                dialog = window->findChild<QFileDialog*>("exportFileDialog");
                return dialog && dialog->isVisible();
            },
            3000);
        return shown ? dialog : nullptr;
    }
    // Types a path in the open save dialog and confirms it.
    static void saveAs(QFileDialog* dialog, const QString& path) {
        // This is the object name of the name field inside Qt's own file dialog. A native dialog
        // of the platform has no such child widget, so the helper relies on the dialog being Qt's.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Hidden and system files are listed too, so a partial file left beside the chosen one would
    // be seen; sorting by name keeps the comparison stable.
    QStringList files() const {
        return QDir(folder->path())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // The two month pickers have buttons of the same names, hence the search in two steps: first
    // the picker, then the button inside it. With times at 0 nothing is clicked.
    static void click(QWidget* sheet, const char* selector, const char* button, int times) {
        auto* picker = find<QWidget>(sheet, selector);
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(find<QToolButton>(picker, button), Qt::LeftButton);
    }
    // The sign chooses the arrow and the absolute value the number of clicks: -2 from March 2026
    // clicks « previous » twice and gives January, 10 clicks « next » ten times and gives January
    // 2027.
    static void moveMonths(QWidget* sheet, const char* selector, int count) {
        click(sheet, selector, count < 0 ? "previousMonthButton" : "nextMonthButton",
              std::abs(count));
    }
    // Reads the label within one picker, as both call theirs "monthLabel".
    static QString monthShown(QWidget* sheet, const char* selector) {
        return find<QLabel>(find<QWidget>(sheet, selector), "monthLabel")->text();
    }
    // The window as a person sees it, once its animations have settled, for looking at.
    void look(const QString& path) {
        // Leaves time for animations before the picture is taken. No check reads the picture, so a
        // test's result does not depend on its being written.
        QTest::qWait(400);
        window->grab().save(path);
    }
    // Waits for the sheet object to be gone from the window, which is stricter than hidden: a
    // sheet that had only become invisible would still be found and give false after 3 seconds.
    bool sheetGone() {
        return QTest::qWaitFor([&] { return !window->findChild<ExportSheet*>(); }, 3000);
    }

private slots:
    // Applied once to the application, before a first window exists, so every sheet of the run is
    // laid out and pictured with the same theme.
    void initTestCase() { theme::apply(*qApp); }
    void init() {
        QVERIFY(signedIn.signIn());
        // The tests count requests from here: requests().size() at 1 and requests()[0] must speak
        // of the export alone, not of what came before the sheet.
        signedIn.stub->clear();
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }
    // The window goes first, so the sheet disappears while the client it points to still exists;
    // the folder goes last, once nothing can write into it.
    void cleanup() {
        window.reset();
        // Turns the event loop briefly, so that work queued by the window's destruction is handled
        // before the client and the stub are taken down.
        QTest::qWait(20);
        signedIn.signOff();
        folder.reset();
    }

    // Fixes what an untouched sheet shows and what choice() returns for it, then narrows the
    // window to check the layout of the two months.
    void defaults() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        QCOMPARE(find<QLabel>(sheet, "sheetHeading")->text(), QString("Exporter mes données"));
        auto* format = find<DropDown>(sheet, "formatField");
        QCOMPARE(format->currentText(), QString("CSV"));
        QStringList formats;
        for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
        // The order matters beyond the display: other tests pick a format by its index, 1 for OFX,
        // 2 for QIF and 3 for the whole data.
        QCOMPARE(formats, (QStringList{"CSV", "OFX", "QIF", "Toutes mes données (JSON)"}));
        auto* account = find<DropDown>(sheet, "accountField");
        QStringList names;
        for (int i = 0; i < account->count(); ++i) names << account->itemText(i);
        QCOMPARE(names, (QStringList{"Tous les comptes", "Courant • Banque Verte", "Livret"}));
        QCOMPARE(account->currentIndex(), 0);
        QCOMPARE(monthShown(sheet, "fromMonth"), QString("Mars 2026"));
        QCOMPARE(monthShown(sheet, "toMonth"), QString("Mars 2026"));
        const ExportChoice choice = sheet->choice();
        QCOMPARE(int(choice.format), int(ExportFormat::Csv));
        // No id stands for « Tous les comptes »; the request then carries bank_account_id=all, as
        // the first row of queryOfTheChoices shows.
        QVERIFY(!choice.bankAccountId);
        QCOMPARE(choice.fromMonth, QDate(2026, 3, 1));
        QCOMPARE(choice.toMonth, QDate(2026, 3, 1));
        // isVisible() is true only when the parents are shown too, so this also holds for the
        // containers around the fields.
        QVERIFY(account->isVisible() && find<QWidget>(sheet, "periodRow")->isVisible());
        QVERIFY(!find<QWidget>(sheet, "exportProgress")->isVisible());
        QCOMPARE(find<QPushButton>(sheet, "saveButton")->text(), QString("Exporter"));
        // Focus may come a few turns of the event loop after the sheet is shown, hence the retry.
        // The cast gives QCOMPARE the same type on both sides.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(format));
        look("/tmp/export-sheet.png");

        // In the narrowest window the months stand one above the other, each whole.
        auto* from = find<QWidget>(sheet, "fromMonth");
        auto* to = find<QWidget>(sheet, "toMonth");
        // At 900 pixels wide the two pickers stand on one row.
        QCOMPARE(from->y(), to->y());
        window->resize(420, 760);
        // y() is relative to the parent widget; mapping both to the sheet compares them in the
        // same coordinates whatever containers the narrow layout puts them in.
        QTRY_VERIFY(to->mapTo(sheet, QPoint()).y() > from->mapTo(sheet, QPoint()).y());
        // A picker narrower than its minimum hint would have its label or arrows cut.
        QVERIFY(from->width() >= from->minimumSizeHint().width());
        look("/tmp/export-sheet-narrow.png");
    }

    // What the fields send, answered by a refusal that the sheet then shows.
    void queryOfTheChoices_data() {
        // The first two columns are indexes in the drop-downs; the moves are signed clicks on the
        // month arrows, both starting from March 2026.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("account");
        QTest::addColumn<int>("fromMoves");
        QTest::addColumn<int>("toMoves");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("the defaults")
            << 0 << 0 << 0 << 0
            << QByteArray(
                   "/api/export?format=csv&bank_account_id=all&from=2026-03-01&to=2026-03-31");
        // Index 2 is the account of id "2". « Du » goes back two months to January, while « Au »
        // stays in March and is sent as its last day, the 31st.
        QTest::newRow("OFX of an account over three months")
            << 1 << 2 << -2 << 0
            << QByteArray("/api/export?format=ofx&bank_account_id=2&from=2026-01-01&to=2026-03-31");
        // One click takes « Du » to April 2026; ten take « Au » across December to January 2027.
        QTest::newRow("QIF into the next year")
            << 2 << 1 << 1 << 10
            << QByteArray("/api/export?format=qif&bank_account_id=1&from=2026-04-01&to=2027-01-31");
        // Twenty-four clicks back from March 2026 give March 2024 and the twenty-fifth gives
        // February 2024, a leap year, so the period ends on the 29th.
        QTest::newRow("a leap February")
            << 0 << 1 << -25 << -25
            << QByteArray("/api/export?format=csv&bank_account_id=1&from=2024-02-01&to=2024-02-29");
        QTest::newRow("all my data, whatever was chosen before")
            << 3 << 2 << -1 << 0 << QByteArray("/api/export/all");
    }
    void queryOfTheChoices() {
        QFETCH(int, format);
        QFETCH(int, account);
        QFETCH(int, fromMoves);
        QFETCH(int, toMoves);
        QFETCH(QByteArray, path);
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        // The account and months are set before the format: the whole-data format hides these
        // fields, and hidden arrows could not be clicked for the last row.
        find<DropDown>(sheet, "accountField")->setCurrentIndex(account);
        moveMonths(sheet, "fromMonth", fromMoves);
        moveMonths(sheet, "toMonth", toMoves);
        find<DropDown>(sheet, "formatField")->setCurrentIndex(format);
        // A refusal keeps the test short: the sheet has its answer before a file needs choosing,
        // and the request is recorded all the same.
        signedIn.stub->enqueue(StubReply::json(404, R"({"error":"Compte introuvable."})"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        // The refusal's text appearing is the sign that the round trip is over; the checks below
        // would otherwise run too early.
        QTRY_COMPARE(find<FormError>(sheet, "exportError")->text(), QString("Compte introuvable."));
        QCOMPARE(signedIn.stub->requests().size(), 1);
        // The recorded path holds the query as well, so the order of the items and the /api prefix
        // are checked with their values.
        QCOMPARE(signedIn.stub->requests()[0].path, path);
        // The sheet stays as it was, ready to be sent again, and no dialog was opened.
        QVERIFY(!window->findChild<QFileDialog*>());
        QVERIFY(!find<QWidget>(sheet, "exportProgress")->isVisible());
        QVERIFY(!find<BusyButton>(sheet, "saveButton")->isBusy());
        QVERIFY(find<DropDown>(sheet, "formatField")->isEnabled());
        QVERIFY(!BottomSheet::of(sheet)->isClosed());
    }

    void allDataHidesAccountAndPeriod() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        auto* format = find<DropDown>(sheet, "formatField");
        // Reads the three states together, in the order account, period, note, so one comparison
        // shows which of them is wrong.
        const auto shown = [sheet] {
            return QList<bool>{find<QWidget>(sheet, "accountField")->isVisible(),
                               find<QWidget>(sheet, "periodRow")->isVisible(),
                               find<QWidget>(sheet, "allDataNote")->isVisible()};
        };
        format->setCurrentIndex(3);
        QCOMPARE(shown(), (QList<bool>{false, false, true}));
        look("/tmp/export-sheet-json.png");
        // Going back to OFX matters as much as leaving it: the fields hidden by the whole-data
        // format have to return.
        format->setCurrentIndex(1);
        QCOMPARE(shown(), (QList<bool>{true, true, false}));
    }

    void backwardsPeriodRefused() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        // « Du » becomes May while « Au » stays in March.
        moveMonths(sheet, "fromMonth", 2);
        QCOMPARE(monthShown(sheet, "fromMonth"), QString("Mai 2026"));
        QTest::keyClick(find<QWidget>(sheet, "formatField"), Qt::Key_Return);
        auto* error = find<FormError>(sheet, "exportError");
        QCOMPARE(error->text(), QString("Le mois « Du » ne peut pas venir après le mois « Au »."));
        QVERIFY(error->isVisible());
        look("/tmp/export-sheet-refused.png");
        // A request sent by mistake would reach the stub only after some turns of the event loop;
        // checking emptiness at once could miss it.
        QTest::qWait(50);
        QVERIFY(signedIn.stub->requests().isEmpty());
        QVERIFY(!BottomSheet::of(sheet)->isClosed());
        // The same month on both sides is a period.
        moveMonths(sheet, "toMonth", 2);
        // Two clicks bring « Au » to May as well. Equal months are accepted, so the refusal is for
        // « Du » strictly after « Au ».
        QVERIFY(sheet->choice().fromMonth == sheet->choice().toMonth);
        QVERIFY(exportChoiceProblem(sheet->choice()).isEmpty());
        QVERIFY(!error->isVisible());  // a change of month takes the refusal away
    }

    // Enter exports, the dialog proposes the server's name, the file lands there and the sheet
    // closes with its message.
    void exportSavedThroughTheDialog() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        signedIn.stub->enqueue(csvReply(kCsv));
        QTest::keyClick(find<QWidget>(sheet, "formatField"), Qt::Key_Return);
        // The dialog comes after the reply's head has been read, since the name it proposes is
        // taken from there.
        QFileDialog* dialog = saveDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->findChild<QLineEdit*>("fileNameEdit")->text(),
                 QString("mivelo-courant-2026-03-01-2026-03-31.csv"));
        QVERIFY(dialog->isModal());
        // The progress row is already there behind the dialog, while no file is chosen yet.
        QVERIFY(find<QWidget>(sheet, "exportProgress")->isVisible());
        look("/tmp/export-sheet-progress.png");
        const QString path = folder->filePath("mars.csv");
        saveAs(dialog, path);
        // The closed sheet is the sign that the file is complete; reading it before could find it
        // half written or absent.
        QVERIFY(sheetGone());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kCsv);
        QCOMPARE(files(), QStringList{"mars.csv"});
        // The message names the file as the person saved it, not as the server proposed it.
        QTRY_COMPARE(barText(window.get()), QString("Export enregistré : mars.csv"));
    }

    // Stopped while the body trickles in, by its button or by Escape: nothing is written, and
    // the sheet is back as it was, without an error.
    void cancelledDownload_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("« Annuler »") << "button";
        QTest::newRow("Escape") << "escape";
    }
    void cancelledDownload() {
        QFETCH(QString, how);
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        QByteArray longer = kCsv;
        // Adds 40 lines of 48 bytes, 1920 in all, to the 101 bytes of kCsv: 2021 bytes sent with a
        // pause of 5 ms, long enough to be caught halfway.
        for (int i = 0; i < 40; ++i) longer += "03/03/2026;Marché;Alimentation;Courant;-9,90;\r\n";
        signedIn.stub->enqueue(csvReply(longer, 5));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QFileDialog* dialog = saveDialog();
        QVERIFY(dialog);
        saveAs(dialog, folder->filePath("mars.csv"));
        auto* text = find<QLabel>(sheet, "exportProgressText");
        QTRY_VERIFY(text->text().startsWith("Téléchargement : "));
        // Accepts the total in bytes, here « sur 2021 octets », or a text in Ko, so the check does
        // not depend on where the sheet changes unit.
        QVERIFY2(text->text().endsWith(" sur " + QString::number(longer.size()) + " octets") ||
                     text->text().contains(" Ko"),
                 qPrintable(text->text()));
        auto* bar = find<QProgressBar>(sheet, "exportProgressBar");
        // The bar runs to 1000 although the file has 2021 bytes: it shows a share of the total,
        // not a number of bytes. A value above 0 proves that the body has begun to arrive.
        QTRY_VERIFY(bar->maximum() == 1000 && bar->value() > 0);
        look("/tmp/export-sheet-downloading.png");
        // Meanwhile the sheet is not dismissed any other way.
        QVERIFY(!find<QWidget>(sheet, "formatField")->isEnabled());
        if (how == "button") {
            auto* cancel = find<QPushButton>(sheet, "cancelExportButton");
            QCOMPARE(cancel->text(), QString("Annuler"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            // While a download runs Escape stops it and leaves the sheet open; with nothing
            // running the same key closes the sheet, as keyboard() checks.
            tryToDismiss(sheet, "escape");
        }
        QTRY_VERIFY(!find<QWidget>(sheet, "exportProgress")->isVisible());
        // Leaves time for a late effect, such as a file put in place or a sheet closing after the
        // cancel, before the checks.
        QTest::qWait(100);
        QVERIFY(window->findChild<ExportSheet*>() == sheet && sheet->isVisible());
        QCOMPARE(files(), QStringList{});
        QVERIFY(!find<FormError>(sheet, "exportError")->isVisible());
        QVERIFY(!find<BusyButton>(sheet, "saveButton")->isBusy());
        QVERIFY(find<QWidget>(sheet, "formatField")->isEnabled());
        QVERIFY(barText(window.get()).isEmpty());
    }

    // The connection lost in the middle of the file: the error in the sheet, no file.
    void lostConnectionShown() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        // Announces 900 bytes and sends the 5 of "Date;". The head is a good 200, so the save
        // dialog still opens, and the loss is told only after a file has been chosen.
        signedIn.stub->enqueue(StubReply::verbatim(
            "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: 900\r\n\r\nDate;"));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QFileDialog* dialog = saveDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit*>("fileNameEdit")->text(),
                 QString("mivelo-export.csv"));  // no name proposed
        saveAs(dialog, folder->filePath("mars.csv"));
        // The expected text comes from the application's own function, so the test follows its
        // wording and fixes only which error is shown.
        QTRY_COMPARE(find<FormError>(sheet, "exportError")->text(),
                     networkErrorText(QNetworkReply::RemoteHostClosedError));
        QCOMPARE(files(), QStringList{});
        QVERIFY(!BottomSheet::of(sheet)->isClosed());
    }

    // Leaving the save dialog stops the download; the sheet stays.
    void dialogLeft() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        signedIn.stub->enqueue(csvReply(kCsv));
        QTest::mouseClick(find<QPushButton>(sheet, "saveButton"), Qt::LeftButton);
        QFileDialog* dialog = saveDialog();
        QVERIFY(dialog);
        // Stands for the person closing the dialog without a file: this counts as a cancel, so no
        // error is expected.
        dialog->reject();
        QTRY_VERIFY(!find<QWidget>(sheet, "exportProgress")->isVisible());
        QVERIFY(!BottomSheet::of(sheet)->isClosed());
        QVERIFY(!find<FormError>(sheet, "exportError")->isVisible());
        QVERIFY(!find<BusyButton>(sheet, "saveButton")->isBusy());
    }

    // Tab goes through the fields in their order (the return to this month is hidden on it);
    // Escape closes the sheet when nothing runs.
    void keyboard() {
        ExportSheet* sheet = openSheet();
        QVERIFY(sheet);
        QTRY_COMPARE(QApplication::focusWidget(), find<QWidget>(sheet, "formatField"));
        QStringList visited;
        for (int i = 0; i < 6; ++i) {
            // Each Tab goes to the widget that has the focus at that moment, as a real key press
            // would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QString name = focused->objectName();
            // Both pickers name their arrows alike, so the parent's name is put in front:
            // "previousMonthButton" becomes "fromMonth.previousMonthButton". Names such as
            // "accountField" stay as they are.
            if (QWidget* picker = focused->parentWidget(); picker && name.endsWith("MonthButton"))
                name = picker->objectName() + "." + name;
            visited << name;
        }
        QCOMPARE(visited, (QStringList{"accountField", "fromMonth.previousMonthButton",
                                       "fromMonth.nextMonthButton", "toMonth.previousMonthButton",
                                       "toMonth.nextMonthButton", "saveButton"}));
        // Space on a chevron moves its month.
        find<QWidget>(find<QWidget>(sheet, "toMonth"), "nextMonthButton")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(monthShown(sheet, "toMonth"), QString("Avril 2026"));
        // Away from this month, its return stands between the arrows, and Tab reads them so.
        auto* back = find<QPushButton>(find<QWidget>(sheet, "toMonth"), "currentMonthButton");
        // The button appears once April is shown while today is in March; it needs a turn of
        // layout before it can take the focus.
        QTRY_VERIFY(back->isVisible());
        find<QWidget>(find<QWidget>(sheet, "toMonth"), "previousMonthButton")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(back));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("nextMonthButton"));
        // Enter on « Revenir à ce mois » goes back to it, and exports nothing.
        back->setFocus();
        QTest::keyClick(back, Qt::Key_Return);
        QCOMPARE(monthShown(sheet, "toMonth"), QString("Mars 2026"));
        // Gives an export started by mistake the time to reach the stub.
        QTest::qWait(50);
        QVERIFY(signedIn.stub->requests().isEmpty());
        // The keypad's Enter exports as the other one does.
        signedIn.stub->enqueue(StubReply::json(404, R"({"error":"Compte introuvable."})"));
        // Qt has two keys here, Key_Return and Key_Enter for the keypad, so a handler for one does
        // not cover the other.
        QTest::keyClick(find<QWidget>(sheet, "accountField"), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(signedIn.stub->requests().size(), 1);
        // The refusal has to be shown before Escape is pressed: during a download that key would
        // cancel and leave the sheet open.
        QTRY_VERIFY(find<FormError>(sheet, "exportError")->isVisible());
        find<QWidget>(sheet, "formatField")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(sheetGone());
    }
};

// Widgets need a full QApplication, which this main creates, unlike the guiless one.
QTEST_MAIN(TestExportSheet)
#include "tst_export_sheet.moc"
