// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/exports/export_sheet.h"

#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/common/errors.h"
#include "app/exports/export_file_name.h"
#include "app/exports/file_download.h"
#include "app/ui/await_signal.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_error.h"
#include "app/ui/form_layout.h"
#include "app/ui/message_bar.h"
#include "app/ui/month_selector.h"
#include "app/ui/theme.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Under this width the two months stand one above the other.
constexpr int kPeriodSideBySide = 520;

// Shows the form for an export and carries the export through, from the chosen format, account and
// months to a file on disk. save() checks the choice and hands it to exportTo, which starts the
// download, asks where to put the file and then writes it. Between beginDownload and endDownload,
// download_ marks the sheet as busy: the fields are disabled, and Escape cancels the download.
// exportTo is a coroutine that the sheet may not outlive, so it looks at its guarded pointer after
// each wait. Months are held as their first day, which lets them be compared as plain dates.
QDate firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }

QString accountLabel(const BankAccount& account) {
    return account.bankName.isEmpty() ? account.name
                                      : account.name + QStringLiteral(" • ") + account.bankName;
}

QString fileFilter(ExportFormat format) {
    QString kind;
    switch (format) {
        case ExportFormat::Csv:
            kind = QStringLiteral("Fichiers CSV");
            break;
        case ExportFormat::Ofx:
            kind = QStringLiteral("Fichiers OFX");
            break;
        case ExportFormat::Qif:
            kind = QStringLiteral("Fichiers QIF");
            break;
        case ExportFormat::AllData:
            kind = QStringLiteral("Fichiers JSON");
            break;
    }
    // Qt separates filters with ";;" and takes the patterns from the parentheses, as in "Fichiers
    // CSV (*.csv);;Tous les fichiers (*)".
    return kind + QStringLiteral(" (*.") + exportSuffix(format) +
           QStringLiteral(");;Tous les fichiers (*)");
}

// "532 octets", "12,4 Ko", "3,1 Mo": one decimal, with a comma.
QString sizeText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 octets").arg(bytes);
    const char* units[] = {"Ko", "Mo", "Go"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // 3250586 bytes are 3174,4 Ko, then 3,1 Mo. The test on unit stops at the last name in the
    // table, so larger sizes stay in Go.
    while (value >= 1024 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
           QLatin1Char(' ') + QLatin1String(units[unit]);
}

QCoro::Task<std::optional<QString>> chosenPath(QPointer<QFileDialog> dialog) {
    // The dialog deletes itself once closed: a path when it was accepted, nothing otherwise.
    const QString path = co_await ui::SignalOrDestroyed<QFileDialog, const QString&>(
        dialog.data(), &QFileDialog::fileSelected, QString());
    // No value is what exportTo takes for a save the person gave up.
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

// Ends the save without a word: the person stopped it, or the sheet shows why.
[[noreturn]] void stopQuietly() {
    // Leaving by an exception keeps a stopped or failed export apart from a finished one: exportTo
    // returns normally only once the file is saved.
    throw PlatformError(networkErrorText(QNetworkReply::OperationCanceledError));
}

}  // namespace

ExportSheet::ExportSheet(ExportSetup setup, QWidget* parent)
    : SheetForm(QStringLiteral("exportSheet"), parent), setup_(std::move(setup)) {
    // Both ends start on the same month, so an untouched form exports a single month.
    from_ = to_ = firstOfMonth(setup_.month.isValid() ? setup_.month : setup_.today);
    addHeading(QStringLiteral("Exporter mes données"));
    buildFields();
    buildProgress();
    addSaveButton(QStringLiteral("Exporter"), QStringLiteral("file_download"));
    setFirstFocus(format_);

    // Tab follows the reading order (a month's return between its arrows); hidden widgets are
    // skipped.
    QWidget* order[] = {format_,
                        account_,
                        fromSelector_->findChild<QWidget*>(QStringLiteral("previousMonthButton")),
                        fromSelector_->findChild<QWidget*>(QStringLiteral("currentMonthButton")),
                        fromSelector_->findChild<QWidget*>(QStringLiteral("nextMonthButton")),
                        toSelector_->findChild<QWidget*>(QStringLiteral("previousMonthButton")),
                        toSelector_->findChild<QWidget*>(QStringLiteral("currentMonthButton")),
                        toSelector_->findChild<QWidget*>(QStringLiteral("nextMonthButton")),
                        cancel_,
                        saveButton()};
    // Each call links one pair, so the array has to list the widgets in the exact order Tab should
    // visit them.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(format_, &QComboBox::currentIndexChanged, this, &ExportSheet::formatChanged);
    // The first item was selected while buildFields filled the list, before the signal was
    // connected, so the rows are set for it by hand.
    formatChanged();
    // The pickers are built without a month; this gives them their first labels.
    showMonths();
}

void ExportSheet::buildFields() {
    format_ = makeDropDown("formatField");
    // Each item carries its enum value as an int, which choice() and formatChanged() cast back.
    // The order of the items can change without touching either.
    format_->addItem(QStringLiteral("CSV"), int(ExportFormat::Csv));
    format_->addItem(QStringLiteral("OFX"), int(ExportFormat::Ofx));
    format_->addItem(QStringLiteral("QIF"), int(ExportFormat::Qif));
    format_->addItem(QStringLiteral("Toutes mes données (JSON)"), int(ExportFormat::AllData));
    body()->addWidget(form::labelled(QStringLiteral("Format"), format_, this));

    allDataNote_ = new QLabel(
        QStringLiteral("Vos catégories, comptes, opérations, virements, prélèvements, budgets, "
                       "règles et imports, dans un seul fichier."),
        this);
    allDataNote_->setObjectName(QStringLiteral("allDataNote"));
    allDataNote_->setWordWrap(true);
    theme::setTextRole(allDataNote_, theme::TextRole::Secondary);
    body()->addWidget(allDataNote_);

    account_ = makeDropDown("accountField");
    // This item has no data on purpose: choice() then leaves bankAccountId without a value, and
    // exportPath sends "all".
    account_->addItem(QStringLiteral("Tous les comptes"));
    for (const BankAccount& account : setup_.accounts)
        if (account.id) account_->addItem(accountLabel(account), *account.id);
    accountRow_ = form::labelled(QStringLiteral("Compte"), account_, this);
    body()->addWidget(accountRow_);

    periodRow_ = buildPeriod();
    body()->addWidget(periodRow_);
}

QWidget* ExportSheet::buildPeriod() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("periodRow"));
    periodLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, row);
    periodLayout_->setContentsMargins(0, 0, 0, 0);
    periodLayout_->setSpacing(12);
    // month is bound to from_ or to_, and the callbacks keep that reference after this lambda has
    // returned. It must be a member of the sheet; a local date would leave them dangling.
    const auto selector = [this, row](QDate& month, const char* name) {
        auto* picker = new MonthSelector([this, &month] { moveMonth(month, -1); },
                                         [this, &month] { moveMonth(month, 1); },
                                         [this, &month] { setMonth(month, setup_.today); }, row);
        picker->setObjectName(QString::fromLatin1(name));
        // Enter on « Revenir à ce mois » goes back to it rather than exporting.
        picker->findChild<QPushButton*>(QStringLiteral("currentMonthButton"))->setAutoDefault(true);
        return picker;
    };
    fromSelector_ = selector(from_, "fromMonth");
    toSelector_ = selector(to_, "toMonth");
    periodLayout_->addWidget(form::labelled(QStringLiteral("Du"), fromSelector_, row), 1);
    periodLayout_->addWidget(form::labelled(QStringLiteral("Au"), toSelector_, row), 1);
    return row;
}

void ExportSheet::buildProgress() {
    progressRow_ = new QWidget(this);
    progressRow_->setObjectName(QStringLiteral("exportProgress"));
    auto* column = new QVBoxLayout(progressRow_);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    progressText_ = new QLabel(progressRow_);
    progressText_->setObjectName(QStringLiteral("exportProgressText"));
    theme::setTextRole(progressText_, theme::TextRole::Secondary);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), progressRow_);
    cancel_->setObjectName(QStringLiteral("cancelExportButton"));
    theme::setButtonVariant(cancel_, theme::ButtonVariant::Text);
    cancel_->setAutoDefault(true);  // Enter on the focused button cancels, as a click does
    cancel_->setCursor(Qt::PointingHandCursor);
    line->addWidget(progressText_, 1);
    line->addWidget(cancel_);
    column->addLayout(line);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setObjectName(QStringLiteral("exportProgressBar"));
    // The label above the bar already gives the amounts.
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    progressBar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
            .arg(theme::secondaryContainer.name(), theme::primary.name()));
    column->addWidget(progressBar_);
    // Stays hidden until beginDownload shows it, which also keeps the cancel button out of the Tab
    // order.
    progressRow_->hide();
    body()->addWidget(progressRow_);
    connect(cancel_, &QPushButton::clicked, this, &ExportSheet::cancelDownload);

    error_ = new FormError(this);
    error_->setObjectName(QStringLiteral("exportError"));
    body()->addWidget(error_);
}

ExportChoice ExportSheet::choice() const {
    ExportChoice chosen;
    chosen.format = ExportFormat(format_->currentData().toInt());
    // The account and the months keep their defaults here, whatever the hidden fields still hold.
    if (chosen.format == ExportFormat::AllData) return chosen;
    const QVariant id = account_->currentData();
    if (id.isValid()) chosen.bankAccountId = id.toString();
    chosen.fromMonth = from_;
    chosen.toMonth = to_;
    return chosen;
}

// Also true while the file dialog is open, since download_ is set before the request starts and is
// not reset in between.
bool ExportSheet::isDownloading() const { return download_ != nullptr; }

void ExportSheet::formatChanged() {
    const bool allData = ExportFormat(format_->currentData().toInt()) == ExportFormat::AllData;
    // The whole account whatever the account or the period: they are not asked.
    accountRow_->setVisible(!allData);
    periodRow_->setVisible(!allData);
    allDataNote_->setVisible(allData);
    // The message may be about the months, which the new format may not use.
    error_->clear();
}

// month is on day 1, so addMonths never has to shorten a day: 1 December 2025 plus one is 1
// January 2026.
void ExportSheet::moveMonth(QDate& month, int count) { setMonth(month, month.addMonths(count)); }

void ExportSheet::setMonth(QDate& month, QDate to) {
    // The request under way was built from the old months, so the form must go on showing them.
    if (isDownloading()) return;
    // Any day is brought back to the first, which the equality tests in showMonths rely on.
    month = firstOfMonth(to);
    error_->clear();
    showMonths();
}

void ExportSheet::showMonths() {
    // Without a valid today, the first month of the period stands in as the current one.
    const QDate current = firstOfMonth(setup_.today.isValid() ? setup_.today : from_);
    fromSelector_->showMonth(monthLabel(from_), from_ == current);
    toSelector_->showMonth(monthLabel(to_), to_ == current);
}

void ExportSheet::refuse(const QString& problem) { error_->setError(problem); }

void ExportSheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Accepted here so that Escape stops the download and does not reach the base form. A second
    // Escape, once endDownload has run, goes there.
    if (key == Qt::Key_Escape && isDownloading()) {
        cancelDownload();
        event->accept();
        return;
    }
    // Enter in any field exports (a button with the focus takes it first).
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad's Enter comes with KeypadModifier, masked out above, so both Enter keys count.
    // With Ctrl, Shift or Alt held the key goes to the base form.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        startSave();
        event->accept();
        return;
    }
    SheetForm::keyPressEvent(event);
}

void ExportSheet::resizeEvent(QResizeEvent* event) {
    SheetForm::resizeEvent(event);
    periodLayout_->setDirection(width() >= kPeriodSideBySide ? QBoxLayout::LeftToRight
                                                             : QBoxLayout::TopToBottom);
}

void ExportSheet::cancelDownload() {
    // Only asks the download to stop. The sheet is put back in order by endDownload, once exportTo
    // resumes and sees the outcome.
    if (download_) download_->cancel();
}

void ExportSheet::beginDownload(FileDownload* download) {
    // Set before anything else, so that isDownloading() already holds while the fields change.
    download_ = download;
    error_->clear();
    for (QWidget* field :
         {static_cast<QWidget*>(format_), static_cast<QWidget*>(account_),
          static_cast<QWidget*>(fromSelector_), static_cast<QWidget*>(toSelector_)})
        field->setEnabled(false);
    progressText_->setText(QStringLiteral("Préparation de l’export…"));
    progressBar_->setRange(0, 0);  // until the size is known
    progressRow_->show();
    cancel_->setEnabled(true);
    // A disabled field cannot keep the focus. On this button, Enter cancels the download instead
    // of reaching keyPressEvent and asking for another save.
    cancel_->setFocus(Qt::OtherFocusReason);
    // The connection ends with the download object, so each export needs its own, made before
    // start() can report progress.
    connect(download, &FileDownload::progressed, this, &ExportSheet::showProgress);
}

void ExportSheet::showProgress(qint64 received, qint64 total) {
    // A total of zero or less means the size is not known.
    if (total > 0) {
        // Permille, so that a file of any size fits the bar's int range.
        progressBar_->setRange(0, 1000);
        // 3 Mo of 12 Mo gives 250. The cap holds the bar at its end if more arrives than was
        // announced.
        progressBar_->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
        progressText_->setText(
            QStringLiteral("Téléchargement : %1 sur %2").arg(sizeText(received), sizeText(total)));
    } else {
        // An empty range makes Qt show a busy bar instead of a share.
        progressBar_->setRange(0, 0);
        progressText_->setText(QStringLiteral("Téléchargement : %1").arg(sizeText(received)));
    }
}

void ExportSheet::endDownload(const QString& error) {
    // deleteLater waits for the event loop, so the object outlives any of its own calls still on
    // the stack when the coroutine resumes.
    if (download_) download_->deleteLater();
    download_ = nullptr;
    progressRow_->hide();
    for (QWidget* field :
         {static_cast<QWidget*>(format_), static_cast<QWidget*>(account_),
          static_cast<QWidget*>(fromSelector_), static_cast<QWidget*>(toSelector_)})
        field->setEnabled(true);
    // The text is empty when the person stopped the export, so no failure is reported then.
    error_->setError(error);
    // The focus was on the cancel button, now hidden with its row; from here Enter tries the
    // export again.
    if (saveButton()) saveButton()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ExportSheet::save() {
    // Captured in place of this for the export itself, which can still be waiting when the sheet
    // is destroyed.
    QPointer<ExportSheet> self(this);
    return submit<ExportChoice>(
        saving_,
        [this]() -> std::variant<ExportChoice, QString> {
            // The choice is read once and passed by value, so the path, the file name and the
            // filter all come from the same format.
            const ExportChoice chosen = choice();
            if (const QString problem = exportChoiceProblem(chosen); !problem.isEmpty())
                return problem;
            return chosen;
        },
        std::function<QCoro::Task<>(ExportChoice)>(
            [self](ExportChoice chosen) { return exportTo(self, std::move(chosen)); }));
}

// Runs in three waits: start() gives the server's proposed name, the dialog gives a path, and
// saveTo() writes the file. After each one the sheet is checked before it is used, because it may
// have been closed meanwhile.
QCoro::Task<> ExportSheet::exportTo(QPointer<ExportSheet> sheet, ExportChoice choice) {
    if (!sheet || !sheet->setup_.api) stopQuietly();
    const QString fallback = defaultExportFileName(choice.format);
    QPointer<FileDownload> download =
        new FileDownload(*sheet->setup_.api, exportPath(choice), fallback, sheet);
    // Set before start(). CSV and QIF keep the download's default shape.
    if (choice.format == ExportFormat::AllData)
        download->setBodyShape(FileDownload::BodyShape::JsonDocument);
    else if (choice.format == ExportFormat::Ofx)
        download->setBodyShape(FileDownload::BodyShape::OfxDocument);
    // Has to come before start(), so that the first progress signal finds the row connected and
    // visible.
    sheet->beginDownload(download);

    std::optional<QString> proposed;
    QString failure;
    try {
        // The task is held in a local, which lives in the coroutine's frame for as long as the
        // wait lasts.
        QCoro::Task<std::optional<QString>> starting = download->start();
        proposed = co_await starting;
    } catch (const std::exception& e) {
        // Only recorded, since the sheet may be gone by now. The fallback text makes failure
        // non-empty for any caught exception, and the test below depends on that.
        failure = userFacingText(displayTextOf(e), QStringLiteral("L’export a échoué."));
    }
    if (!sheet) stopQuietly();
    // No failure and no proposal either means start() ended without a result; the form comes back
    // with no message.
    if (!failure.isEmpty() || !proposed) {
        sheet->endDownload(failure);
        stopQuietly();
    }

    sheet->progressText_->setText(QStringLiteral("Choisissez où enregistrer le fichier…"));
    // A proposed "releve.txt" saved as CSV becomes "releve.txt.csv"; an empty proposal becomes
    // "mivelo-export.csv".
    const QString name = exportFileName(*proposed, exportSuffix(choice.format), fallback);
    QCoro::Task<std::optional<QString>> asking = askForExportFile(sheet, name, choice.format);
    const std::optional<QString> path = co_await asking;
    if (!sheet) stopQuietly();
    // The download may have been cancelled or destroyed while the dialog was open, so a chosen
    // path alone is not enough to go on.
    if (!path || !download || download->isCancelled()) {
        sheet->endDownload({});
        stopQuietly();
    }
    sheet->cancel_->setFocus(Qt::OtherFocusReason);  // back from the dialog: Enter or Escape stops

    bool saved = false;
    try {
        QCoro::Task<bool> saving = download->saveTo(*path);
        saved = co_await saving;
    } catch (const std::exception& e) {
        failure = userFacingText(displayTextOf(e), QStringLiteral("L’export a échoué."));
    }
    if (!sheet) stopQuietly();
    // saveTo() can also give false without throwing; failure is then still empty and no message is
    // shown.
    if (!saved) {
        sheet->endDownload(failure);
        stopQuietly();
    }
    // Only the file's name is shown, without its folder. endDownload is not called on this path,
    // so the form is not opened for input again.
    MessageBar::of(sheet)->replace(QStringLiteral("Export enregistré : ") +
                                   QFileInfo(*path).fileName());
}

QCoro::Task<std::optional<QString>> askForExportFile(QWidget* parent, QString proposedName,
                                                     ExportFormat format) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation returns an empty text when the system has no such folder.
    if (folder.isEmpty()) folder = QDir::homePath();
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("Enregistrer l’export"), folder, fileFilter(format));
    dialog->setObjectName(QStringLiteral("exportFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Qt adds this when the typed name has no extension: "budget" becomes "budget.csv".
    dialog->setDefaultSuffix(exportSuffix(format));
    dialog->selectFile(proposedName);
    dialog->resize(780, 520);
    // open() does not wait for an answer as exec() would. chosenPath then runs up to its co_await
    // at once, so it is listening before the person can choose.
    dialog->open();
    return chosenPath(dialog);
}

QCoro::Task<> showExportSheet(QWidget* over, ExportSetup setup) {
    auto* sheet = new ExportSheet(std::move(setup));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    // The result is dropped: the message bar or the sheet's error line has already told the person
    // how the export went.
    co_await showing;
}

}  // namespace mivelo
