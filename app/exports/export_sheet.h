// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/exports/export_request.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace mivelo {

class ApiClient;
class DropDown;
class FileDownload;
class FormError;
class MonthSelector;

// What the export sheet is opened with, from the home screen.
struct ExportSetup {
    ApiClient* api = nullptr;
    std::vector<BankAccount> accounts;
    QDate month;  // the month the month page shows: the period's default
    QDate today;  // the month "Revenir à ce mois" goes back to
};

// « Exporter… »: the format (a file of a period, or every piece of the person's data), the account
// and the period, then « Exporter »: the server is asked, the system's save dialog proposes the
// name it gives, and the file is downloaded there with its progress and « Annuler ». The sheet
// closes once the file is saved (« Export enregistré : … » in the message bar) and stays, with
// what went wrong, after a failure. Enter exports, Escape closes (or, during the download,
// cancels it).
class ExportSheet : public SheetForm {
    Q_OBJECT
public:
    explicit ExportSheet(ExportSetup setup, QWidget* parent = nullptr);

    // The choice as the fields show it now.
    ExportChoice choice() const;
    bool isDownloading() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void refuse(const QString& problem) override;

private:
    void buildFields();
    void buildProgress();
    QWidget* buildPeriod();
    void formatChanged();
    void moveMonth(QDate& month, int count);
    void setMonth(QDate& month, QDate to);
    void showMonths();
    void cancelDownload();
    void beginDownload(FileDownload* download);
    void showProgress(qint64 received, qint64 total);
    // Back to the form, with what went wrong (nothing: the person stopped it).
    void endDownload(const QString& error);
    QCoro::Task<> save() override;
    static QCoro::Task<> exportTo(QPointer<ExportSheet> sheet, ExportChoice choice);

    ExportSetup setup_;
    QDate from_;
    QDate to_;
    DropDown* format_;
    DropDown* account_;
    QWidget* accountRow_;
    QLabel* allDataNote_;
    QWidget* periodRow_;
    QBoxLayout* periodLayout_;
    MonthSelector* fromSelector_;
    MonthSelector* toSelector_;
    QWidget* progressRow_;
    QLabel* progressText_;
    QProgressBar* progressBar_;
    QPushButton* cancel_;
    FormError* error_;
    QPointer<FileDownload> download_;
    bool saving_ = false;
};

// Asks where to save the export in the system's save dialog, opened with open() (nothing waits
// inside), in the person's documents folder, proposing `proposedName`. Completes with the chosen
// path, or none when the dialog was left or `parent` went first. The dialog is a child of `parent`
// named "exportFileDialog".
QCoro::Task<std::optional<QString>> askForExportFile(QWidget* parent, QString proposedName,
                                                     ExportFormat format);

// Opens the sheet over the window of `over`; completes once it has closed.
QCoro::Task<> showExportSheet(QWidget* over, ExportSetup setup);

}  // namespace mivelo
