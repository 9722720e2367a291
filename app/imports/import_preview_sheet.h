// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/imports/alive_flag.h"
#include "app/imports/import_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QGridLayout;

namespace mivelo {

class ApiClient;
class BusyButton;
class DropDown;
class FormError;
class ImportLinesModel;
class ImportLinesView;
class ImportMappingWidget;

// What opening a statement's preview needs.
struct ImportSetup {
    // The account of the (first) statement; empty: the sheet asks for it first.
    QString bankAccountId;
    QString fileName;
    QByteArray content;
    // The person's accounts, offered for each statement of the file.
    std::vector<BankAccount> accounts;
    // The person's categories (built-in and own), offered for each line.
    QStringList categories;
    // Titles of the person's lines by id: names the planned line a recurring match points at.
    QHash<QString, QString> transactionTitles;
    // Called after an import and after its undo, so that the screens load the lines again. It is
    // not called once the widget the preview was opened over is gone.
    std::function<void()> changed;
};

// The preview of a statement file before it is imported: the bank and encoding the server found,
// every line in a table (ticked when it will be imported, its category editable in place, its status
// explained), the totals of what will be added, the account of each statement of the file, and for
// an unknown CSV file the step that says which columns to read. « Importer N opérations » books the
// ticked lines; the sheet then closes and the message bar offers « Annuler l’import ». A failure is
// told in the sheet, which keeps everything as it was.
class ImportPreviewSheet : public QWidget {
    Q_OBJECT
public:
    enum class Step { ChooseAccount, Mapping, Preview };

    ImportPreviewSheet(ApiClient& api, ImportSetup setup, QWidget* parent = nullptr);
    ~ImportPreviewSheet() override;

    Step step() const { return step_; }
    // The server is at work (a preview or the import).
    bool isWorking() const { return working_; }
    ImportLinesModel* lines() const { return model_; }
    ImportMappingWidget* mappingStep() const { return mapping_; }
    const std::optional<ImportPreview>& preview() const { return preview_; }
    QString errorText() const;
    // The first preview, once the sheet is on screen (showImportPreview calls it).
    void start();
    // The screen the sheet was opened over: the import's message and `changed` go to it, and
    // only while it is there.
    void setOpener(QWidget* opener) {
        opener_ = opener;
        openerSet_ = true;
    }

    // « Importer 12 opérations »; « Importer 1 opération ».
    static QString importLabel(int count);

    // No taller than the sheet may be: the table gives up rows, the actions stay in sight.
    int heightForWidth(int width) const override;

signals:
    void imported(const mivelo::ImportOutcome& outcome);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildAccountStep();
    QWidget* buildMappingStep();
    QWidget* buildPreviewStep();
    void showStep(Step step);
    void setWorking(bool working, const QString& what);
    void showError(const QString& text);
    bool isClosed() const;

    void startPreview();
    void startImport();
    QCoro::Task<> runPreview(ImportRequest request);
    QCoro::Task<> runImport(ImportRequest request, std::vector<LineChoice> choices);
    void takePreview(ImportPreview preview);
    void fillStatements();
    void statementAccountChosen();
    void updateFigures();
    void updateExplanation();
    ImportRequest request() const;
    QString accountLabel(const QString& id) const;
    void fillAccounts(DropDown* combo, const std::optional<QString>& chosen) const;

    AliveFlag alive_;
    // The context of this widget's requests: they go when it goes.
    QObject* calls_ = new QObject(this);
    QPointer<ApiClient> api_;
    ImportSetup setup_;
    QPointer<QWidget> opener_;
    bool openerSet_ = false;
    Step step_ = Step::Preview;
    bool working_ = false;
    bool started_ = false;
    bool focused_ = false;
    std::optional<ImportPreview> preview_;
    std::optional<ImportMapping> mappingSent_;
    std::vector<ImportColumn> columns_;
    std::vector<std::optional<QString>> statementAccounts_;  // by statement, as chosen

    QLabel* fileLine_;
    QLabel* detected_;
    FormError* error_;
    QWidget* progressRow_;
    QProgressBar* progress_;
    QLabel* progressText_;
    QStackedWidget* pages_;

    QWidget* accountPage_;
    DropDown* firstAccount_;

    QWidget* mappingPage_;
    ImportMappingWidget* mapping_;

    QWidget* previewPage_;
    QWidget* statementsBox_;
    QGridLayout* statementsGrid_;
    std::vector<DropDown*> statementChoices_;
    QLabel* warnings_;
    QLabel* summary_;
    ImportLinesModel* model_;
    ImportLinesView* table_;
    QLabel* explanation_;
    QLabel* totals_;
    QPushButton* editColumns_;
    QPushButton* cancel_;
    BusyButton* importButton_;
};

// Opens the preview over the window of `over` and completes once it has closed: with the outcome
// of the import, or none when it was left without importing.
QCoro::Task<std::optional<ImportOutcome>> showImportPreview(QWidget* over, ApiClient& api,
                                                            ImportSetup setup);

// Tells the outcome in the window's message bar, « N opérations importées, M déjà présentes »,
// with « Annuler l’import » for 10 seconds; the undo's own outcome follows in the bar. `changed`
// runs after the undo, while `anyWidget` is still there.
void announceImport(QWidget* anyWidget, ApiClient& api, ImportOutcome outcome,
                    std::function<void()> changed);

}  // namespace mivelo
