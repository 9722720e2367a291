// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_preview_sheet.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/api/formatting.h"
#include "app/imports/import_api.h"
#include "app/imports/import_lines_model.h"
#include "app/imports/import_lines_view.h"
#include "app/imports/import_mapping_widget.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_error.h"
#include "app/ui/message_bar.h"
#include "app/ui/modal_layer.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

namespace mivelo {

namespace {

// Takes a person from a statement file to booked operations, through the choice of an account, the
// mapping of the columns and the preview of the lines. showImportPreview opens the sheet and calls
// start(); readings go through startPreview and runPreview, and takePreview then picks the mapping
// or the preview step. startImport passes the request and the line choices to runImport, which
// emits `imported` and closes the sheet. step_, preview_, working_ and statementAccounts_ are
// shared by all of this, and updateFigures derives the main button's state from them. Both
// coroutines outlast their caller, so they check that the sheet still exists after each wait.
constexpr int kWidePanel = 1040;
// A sheet takes at most 90 % of the window, its handle's band included.
constexpr int kSheetShare = 90;
constexpr int kSheetChrome = 40;
constexpr std::chrono::milliseconds kUndoTime{10000};

QString failureText(const std::exception& e) {
    return userFacingText(displayTextOf(e), QStringLiteral("Le serveur n’a pas répondu."));
}

QString accountText(const BankAccount& account) {
    if (account.bankName.trimmed().isEmpty()) return account.name;
    return QStringLiteral("%1 · %2").arg(account.name, account.bankName.trimmed());
}

// Counts the lines by status and leaves out a status with none: twelve lines, nine new and three
// already present, read "12 lignes : 9 nouvelles, 3 déjà présentes". With no counted status, the
// number of lines stands alone.
QString summaryText(const ImportLinesModel& model) {
    QStringList parts;
    const auto add = [&](LineStatus status, const char* one, const char* many) {
        const int n = model.countWithStatus(status);
        if (n > 0) parts.append(countedNoun(n, QString::fromUtf8(one), QString::fromUtf8(many)));
    };
    add(LineStatus::New, "nouvelle", "nouvelles");
    add(LineStatus::Duplicate, "déjà présente", "déjà présentes");
    add(LineStatus::ProbableDuplicate, "doublon probable", "doublons probables");
    add(LineStatus::Recurring, "opération prévue", "opérations prévues");
    add(LineStatus::Transfer, "virement déjà enregistré", "virements déjà enregistrés");
    const QString lines =
        countedNoun(model.rowCount(), QStringLiteral("ligne"), QStringLiteral("lignes"));
    if (parts.isEmpty()) return lines;
    return lines + QStringLiteral(" : ") + parts.join(QStringLiteral(", "));
}

// Takes its parameters by value, so that the coroutine keeps its own copies while it waits; the
// action that started it may be gone by then.
QCoro::Task<> undoAndTell(QPointer<QWidget> over, QPointer<ApiClient> api, QString importId,
                          std::function<void()> changed) {
    if (!over || !api) co_return;
    QString message;
    bool undone = false;
    try {
        QCoro::Task<int> undoing = undoImport(*api, importId);
        const int removed = co_await undoing;
        undone = true;
        message = removed > 0 ? QStringLiteral("Import annulé : %1.")
                                    .arg(countedNoun(removed, QStringLiteral("opération retirée"),
                                                     QStringLiteral("opérations retirées")))
                              : QStringLiteral("Import annulé.");
    } catch (const std::exception& e) {
        message = QStringLiteral("Impossible d’annuler l’import : ") + failureText(e);
    }
    // The screen may have been destroyed during the wait, and then there is nowhere to tell the
    // result and `changed` is not called either.
    if (!over) co_return;
    MessageBar::of(over)->replace(message);
    // Run after each successful undo, even one that removed nothing, and not after a failure.
    if (undone && changed) changed();
}

QLabel* captionLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    theme::setTextRole(label, theme::TextRole::Secondary);
    return label;
}

}  // namespace

QString ImportPreviewSheet::importLabel(int count) {
    return QStringLiteral("Importer ") +
           countedNoun(count, QStringLiteral("opération"), QStringLiteral("opérations"));
}

ImportPreviewSheet::ImportPreviewSheet(ApiClient& api, ImportSetup setup, QWidget* parent)
    : QWidget(parent), api_(&api), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("importPreviewSheet"));
    setAccessibleName(QStringLiteral("Importer un relevé"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("Importer un relevé"), this);
    heading->setObjectName(QStringLiteral("sheetHeading"));
    theme::setTextRole(heading, theme::TextRole::Headline);
    layout->addWidget(heading);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(12);
    fileLine_ = new QLabel(setup_.fileName, this);
    fileLine_->setObjectName(QStringLiteral("fileName"));
    theme::setTextRole(fileLine_, theme::TextRole::Title);
    detected_ = captionLabel("detectedFile", this);
    detected_->setWordWrap(false);
    fileRow->addWidget(fileLine_);
    fileRow->addWidget(detected_, 1);
    layout->addLayout(fileRow);

    progressRow_ = new QWidget(this);
    progressRow_->setObjectName(QStringLiteral("importProgress"));
    auto* progressLayout = new QHBoxLayout(progressRow_);
    progressLayout->setContentsMargins(0, 2, 0, 2);
    progressLayout->setSpacing(12);
    progress_ = new QProgressBar(progressRow_);
    progress_->setRange(0, 0);  // the server does not say how far it is
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
            .arg(theme::secondaryContainer.name(), theme::primary.name()));
    progressText_ = captionLabel("importProgressText", progressRow_);
    progressText_->setWordWrap(false);
    progressLayout->addWidget(progressText_);
    progressLayout->addWidget(progress_, 1);
    progressRow_->hide();
    layout->addWidget(progressRow_);

    error_ = new FormError(this);
    error_->setObjectName(QStringLiteral("importError"));
    layout->addWidget(error_);

    pages_ = new QStackedWidget(this);
    pages_->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    // The order counts: error_ must exist before buildMappingStep connects to it, and
    // buildPreviewStep creates model_ and table_, which the connections and updateFigures further
    // down use.
    accountPage_ = buildAccountStep();
    mappingPage_ = buildMappingStep();
    previewPage_ = buildPreviewStep();
    pages_->addWidget(accountPage_);
    pages_->addWidget(mappingPage_);
    pages_->addWidget(previewPage_);
    layout->addWidget(pages_, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    editColumns_ = new QPushButton(QStringLiteral("Modifier les colonnes"), this);
    editColumns_->setObjectName(QStringLiteral("editColumnsButton"));
    theme::setButtonVariant(editColumns_, theme::ButtonVariant::Text);
    editColumns_->hide();
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    theme::setButtonVariant(cancel_, theme::ButtonVariant::Text);
    importButton_ = new BusyButton(importLabel(0), this);
    importButton_->setObjectName(QStringLiteral("importButton"));
    importButton_->setAutoDefault(true);
    importButton_->setCursor(Qt::PointingHandCursor);
    actions->addWidget(editColumns_);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(importButton_);
    layout->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (BottomSheet* sheet = BottomSheet::of(this)) sheet->dismiss();
    });
    connect(editColumns_, &QPushButton::clicked, this, [this] {
        if (working_ || !preview_) return;
        // Opens with the mapping the person last sent, else with the one of the answer. It uses
        // columns_ and not the columns of preview_, which may be empty once lines have been read.
        mapping_->setColumns(columns_, mappingSent_ ? mappingSent_ : preview_->mapping);
        showStep(Step::Mapping);
        mapping_->setFocus(Qt::TabFocusReason);
    });
    connect(importButton_, &QPushButton::clicked, this, [this] {
        // One button serves all the steps: it checks the input of the current step and either
        // shows an error or goes on to the next request.
        switch (step_) {
            case Step::ChooseAccount:
                // The entry "Choisir un compte…" carries an empty id, so leaving it selected ends
                // in the error below.
                if (const QString id = firstAccount_->currentData().toString(); !id.isEmpty()) {
                    setup_.bankAccountId = id;
                    startPreview();
                } else {
                    showError(QStringLiteral("Choisissez le compte du relevé."));
                }
                break;
            case Step::Mapping:
                if (const QString problem = mapping_->mapping().problem(); !problem.isEmpty()) {
                    showError(problem);
                } else {
                    // Kept from here on: request() puts it into every later reading and into the
                    // import, so that the lines are booked with the mapping they were previewed
                    // with.
                    mappingSent_ = mapping_->mapping();
                    startPreview();
                }
                break;
            case Step::Preview:
                if (preview_)
                    startImport();
                else
                    startPreview();  // the first reading failed: once more
                break;
        }
    });
    // Ticking or unticking lines changes the count and the totals, and may enable or disable the
    // import button.
    connect(model_, &ImportLinesModel::inclusionChanged, this, &ImportPreviewSheet::updateFigures);

    model_->setCategories(setup_.categories);
    model_->setMatchedTitles(setup_.transactionTitles);
    // Needs the pages and all the buttons, so it comes at the end. The sheet opens on the empty
    // preview page, where the progress of the first reading shows; start() moves to another step
    // if an account has to be chosen.
    showStep(Step::Preview);
    updateFigures();
}

ImportPreviewSheet::~ImportPreviewSheet() = default;

QWidget* ImportPreviewSheet::buildAccountStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* question = new QLabel(QStringLiteral("Dans quel compte importer ce relevé ?"), page);
    theme::setTextRole(question, theme::TextRole::Body);
    // Left empty here; start() fills it, and only when there is an account to choose.
    firstAccount_ = new DropDown(page);
    firstAccount_->setObjectName(QStringLiteral("firstAccountChoice"));
    firstAccount_->setAccessibleName(QStringLiteral("Compte du relevé"));
    question->setBuddy(firstAccount_);
    layout->addWidget(question);
    layout->addWidget(firstAccount_);
    layout->addStretch(1);
    return page;
}

QWidget* ImportPreviewSheet::buildMappingStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    mapping_ = new ImportMappingWidget(page);
    layout->addWidget(mapping_);
    layout->addStretch(1);
    // An error such as a missing column is about the choices as they were, so the first change
    // takes it away.
    connect(mapping_, &ImportMappingWidget::mappingChanged, error_, &FormError::clear);
    return page;
}

QWidget* ImportPreviewSheet::buildPreviewStep() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    statementsBox_ = new QWidget(page);
    statementsBox_->setObjectName(QStringLiteral("statements"));
    statementsGrid_ = new QGridLayout(statementsBox_);
    statementsGrid_->setContentsMargins(0, 0, 0, 0);
    statementsGrid_->setHorizontalSpacing(16);
    statementsGrid_->setVerticalSpacing(8);
    statementsGrid_->setColumnStretch(1, 1);
    layout->addWidget(statementsBox_);

    warnings_ = new QLabel(page);
    warnings_->setObjectName(QStringLiteral("importWarnings"));
    warnings_->setWordWrap(true);
    warnings_->setStyleSheet(
        QStringLiteral("QLabel { color: #7A4F01; background: #FFF4DB;"
                       " border-radius: 8px; padding: 8px 12px; }"));
    warnings_->hide();
    layout->addWidget(warnings_);

    summary_ = captionLabel("importSummary", page);
    layout->addWidget(summary_);

    // Owned by the sheet and not by the page, as the sheet's own methods use it in every step.
    model_ = new ImportLinesModel(this);
    table_ = new ImportLinesView(page);
    table_->setLinesModel(model_);
    layout->addWidget(table_, 1);
    // Connected after setLinesModel, because a view gets a new selection model when its model is
    // set; an earlier connection would hang on the old one.
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ImportPreviewSheet::updateExplanation);
    // Ticking the current line does not move the selection, yet the sentence about it has to
    // change between "sera importée" and "ne sera pas importée".
    connect(model_, &QAbstractItemModel::dataChanged, this, &ImportPreviewSheet::updateExplanation);
    connect(model_, &QAbstractItemModel::modelReset, this, &ImportPreviewSheet::updateExplanation);

    explanation_ = captionLabel("statusExplanation", page);
    // Keeps one line of height even without text, so that the table does not jump when the
    // explanation appears.
    explanation_->setMinimumHeight(explanation_->fontMetrics().height());
    layout->addWidget(explanation_);

    totals_ = new QLabel(page);
    totals_->setObjectName(QStringLiteral("importTotals"));
    totals_->setWordWrap(true);
    // Rich text, so whatever updateFigures inserts as an amount has to be escaped first.
    totals_->setTextFormat(Qt::RichText);
    layout->addWidget(totals_);
    return page;
}

void ImportPreviewSheet::showStep(Step step) {
    // Set before anything else, since updateFigures at the end reads it. The preview step sets no
    // button text here, because its text depends on the count and on errors.
    step_ = step;
    switch (step) {
        case Step::ChooseAccount:
            pages_->setCurrentWidget(accountPage_);
            importButton_->setText(QStringLiteral("Continuer"));
            break;
        case Step::Mapping:
            pages_->setCurrentWidget(mappingPage_);
            importButton_->setText(QStringLiteral("Voir l’aperçu"));
            break;
        case Step::Preview:
            pages_->setCurrentWidget(previewPage_);
            break;
    }
    // The stack is as tall as the page it shows, not as the tallest.
    for (QWidget* page : {accountPage_, mappingPage_, previewPage_})
        page->setSizePolicy(QSizePolicy::Preferred, page == pages_->currentWidget()
                                                        ? QSizePolicy::Expanding
                                                        : QSizePolicy::Ignored);
    // Offered for a CSV preview without a layout and with known columns. The button's handler
    // hands columns_ to the mapping widget, which would have nothing to offer from an empty list.
    editColumns_->setVisible(step == Step::Preview && preview_ && preview_->format == "csv" &&
                             !preview_->layout && !columns_.empty());
    updateFigures();
}

QString ImportPreviewSheet::errorText() const { return error_->text(); }

// Limits the height in the preview step, where the table would otherwise ask for more than the
// window can give. The other steps keep their natural height, as does a sheet that is still its
// own window.
int ImportPreviewSheet::heightForWidth(int width) const {
    const int preferred = QWidget::heightForWidth(width);
    const QWidget* frame = window();
    if (!frame || frame == this || step_ != Step::Preview) return preferred;
    // In a window 800 high this gives 800 * 90 / 100 - 40 = 680. The minimum size wins over this
    // limit in a very low window.
    const int room = frame->height() * kSheetShare / 100 - kSheetChrome;
    return qMax(qMin(preferred, room), minimumSizeHint().height());
}

void ImportPreviewSheet::showError(const QString& text) { error_->setError(text); }

// A widget without a holding sheet counts as open. The const_cast is there because the lookup
// takes a non-const widget; nothing is changed through it.
bool ImportPreviewSheet::isClosed() const {
    const BottomSheet* sheet = BottomSheet::of(const_cast<ImportPreviewSheet*>(this));
    return sheet && sheet->isClosed();
}

void ImportPreviewSheet::setWorking(bool working, const QString& what) {
    working_ = working;
    progressText_->setText(what);
    progressRow_->setVisible(working);
    importButton_->setBusy(working);
    pages_->setEnabled(!working);
    editColumns_->setEnabled(!working);
    // Cancel stays usable during the first reading, which can be dropped. It is disabled while
    // work runs over an existing preview, that is during a new reading or the import.
    cancel_->setEnabled(!working || step_ != Step::Preview || !preview_);
    // Errors are cleared when work starts and not when it ends, so a message set just before
    // setWorking(false) stays on screen.
    if (working) error_->clear();
    // The figures come last, because they enable or disable the import button according to the
    // preview.
    if (!working) updateFigures();
}

void ImportPreviewSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing sets the focus; a later one leaves it where the person had it.
    if (focused_) return;
    focused_ = true;
    // Waits for the event loop, so that start() can place the focus first. Cancel gets it only if
    // nothing inside the sheet has it, and the timer is dropped if the sheet is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && !focusWidget()) cancel_->setFocus(Qt::OtherFocusReason);
    });
}

void ImportPreviewSheet::start() {
    // A second call does nothing, so the first reading cannot be started twice.
    if (started_) return;
    started_ = true;
    if (!setup_.bankAccountId.isEmpty()) {
        startPreview();
        return;
    }
    // A single account leaves nothing to ask. It must have an id, because the id is what the
    // request carries.
    if (setup_.accounts.size() == 1 && setup_.accounts.front().id) {
        setup_.bankAccountId = *setup_.accounts.front().id;
        startPreview();
        return;
    }
    // Without an account there is nothing to import into: the main button goes away and the sheet
    // can only be closed.
    if (setup_.accounts.empty()) {
        showError(QStringLiteral("Ajoutez d’abord un compte bancaire pour y importer un relevé."));
        importButton_->hide();
        cancel_->setText(QStringLiteral("Fermer"));
        return;
    }
    fillAccounts(firstAccount_, std::nullopt);
    showStep(Step::ChooseAccount);
    firstAccount_->setFocus(Qt::OtherFocusReason);
}

ImportRequest ImportPreviewSheet::request() const {
    ImportRequest r;
    r.bankAccountId = setup_.bankAccountId;
    r.fileName = setup_.fileName;
    r.content = setup_.content;
    r.mapping = mappingSent_;
    // Statement 0 travels as bankAccountId, so the list starts at 1 and skips the statements
    // without an account: {A, none, C} sends the single pair 2 and C. Before the first preview the
    // list is empty.
    for (size_t i = 1; i < statementAccounts_.size(); ++i)
        if (statementAccounts_[i]) r.accounts.push_back({int(i), *statementAccounts_[i]});
    return r;
}

void ImportPreviewSheet::startPreview() {
    // One request at a time. This also covers calls that do not come from the main button, such as
    // a changed account.
    if (working_) return;
    QCoro::Task<> previewing = runPreview(request());  // runs on; catches its own failures
}

void ImportPreviewSheet::startImport() {
    // The same conditions that disable the button are tested again, so that no import starts
    // without a preview or without a ticked line. The choices are taken here, as they stand at the
    // click.
    if (working_ || !preview_ || model_->includedCount() == 0) return;
    QCoro::Task<> importing = runImport(request(), model_->choices());
}

QCoro::Task<> ImportPreviewSheet::runPreview(ImportRequest request) {
    if (!api_) {
        showError(QStringLiteral("Le client du serveur n’est plus disponible."));
        co_return;
    }
    // Taken before the wait: the sheet may be destroyed meanwhile, and after that no member may be
    // touched, not even to ask whether it is closed. That is why *alive is tested first below.
    const std::shared_ptr<const bool> alive = alive_.watch();
    setWorking(true, QStringLiteral("Lecture du relevé…"));
    std::optional<ImportPreview> answer;
    QString failure;
    try {
        QCoro::Task<ImportPreview> previewing = previewStatement(*api_, std::move(request), calls_);
        answer = co_await previewing;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Left meanwhile: nothing to show it on.
    if (!*alive || isClosed()) co_return;
    if (!answer) {
        // Shown before setWorking(false), whose updateFigures reads the error text: with no
        // preview yet, that text is what turns the button into "Réessayer".
        showError(failure);
        setWorking(false, {});
        co_return;
    }
    // The pages are enabled again before takePreview, because a disabled widget cannot take the
    // focus that takePreview gives.
    setWorking(false, {});
    takePreview(std::move(*answer));
}

void ImportPreviewSheet::takePreview(ImportPreview preview) {
    detected_->setText(detectedFileText(preview));
    // The file's columns, as last described: an answer with lines may leave them out.
    if (!preview.columns.empty()) columns_ = preview.columns;
    if (preview.needsMapping) {
        // Read before preview is moved into preview_ on the next line.
        mapping_->setColumns(preview.columns, preview.mapping);
        preview_ = std::move(preview);
        // No lines to show: nothing of an earlier reading stays.
        model_->setLines({});
        showStep(Step::Mapping);
        // The focus is moved only when it is outside the mapping, so a second answer of this kind
        // does not pull the person away from the choice in hand.
        if (!mapping_->isAncestorOf(focusWidget())) mapping_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Worked out before preview_ is replaced. It holds for the first lines shown, also after a
    // mapping, but not for a new reading after a changed account, where the focus stays put.
    const bool first = !preview_ || preview_->needsMapping;
    // When the answer names no mapping, the one that was sent is recorded as the mapping of these
    // lines.
    if (!preview.mapping && mappingSent_) preview.mapping = mappingSent_;
    // The lines move into the model, which is their one holder from here on. The clear that
    // follows leaves preview with a plain empty list before it is moved itself.
    model_->setLines(std::move(preview.lines), true);
    preview.lines.clear();
    preview_ = std::move(preview);

    // Each statement's account: the one chosen here, else the one the server remembered.
    const size_t count = qMax<size_t>(1, preview_->statements.size());
    // Resizing keeps the accounts already chosen and adds empty entries for new statements.
    statementAccounts_.resize(count);
    statementAccounts_[0] = setup_.bankAccountId;
    // A remembered account fills only an empty place, and numbers outside 1 to count - 1 are
    // ignored. With {A, none, C}, an answer of B for statement 1 is taken and one for statement 2
    // is not.
    for (const ImportStatement& s : preview_->statements)
        if (s.statement > 0 && size_t(s.statement) < count &&
            !statementAccounts_[size_t(s.statement)])
            statementAccounts_[size_t(s.statement)] = s.bankAccountId;
    fillStatements();

    warnings_->setText(preview_->warnings.join(QLatin1Char('\n')));
    warnings_->setVisible(!preview_->warnings.isEmpty());
    // Counts from the model, so it must follow setLines.
    summary_->setText(summaryText(*model_));
    showStep(Step::Preview);
    if (first && model_->rowCount() > 0) {
        // Gives Space and Enter a line to act on at once, and brings up that line's explanation.
        table_->setCurrentIndex(model_->index(0, ImportLinesModel::StatusColumn));
        table_->setFocus(Qt::OtherFocusReason);
    }
}

// An empty result means that the id is not among the accounts; fillAccounts relies on this to
// decide whether to ask for a choice.
QString ImportPreviewSheet::accountLabel(const QString& id) const {
    for (const BankAccount& account : setup_.accounts)
        if (account.id == id) return accountText(account);
    return {};
}

void ImportPreviewSheet::fillAccounts(DropDown* combo, const std::optional<QString>& chosen) const {
    // Clearing and filling a combo moves its current entry; the blocker keeps that from passing
    // for a choice by the person.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // The prompt is offered while no known account is chosen. Once there is one, the list holds
    // accounts only, so a statement cannot go back to having none.
    if (!chosen || accountLabel(*chosen).isEmpty())
        combo->addItem(QStringLiteral("Choisir un compte…"), QString());
    for (const BankAccount& account : setup_.accounts)
        if (account.id) combo->addItem(accountText(account), *account.id);
    // An id that is no longer in the list gives -1, which becomes 0, the prompt added above.
    const int at = chosen ? combo->findData(*chosen) : 0;
    combo->setCurrentIndex(qMax(0, at));
}

void ImportPreviewSheet::fillStatements() {
    // Made again on each reading: a file holds few statements.
    for (DropDown* combo : statementChoices_) combo->deleteLater();
    // The list is emptied at once, although the combos are deleted only when control is back in
    // the event loop. statementAccountChosen pairs it by position with statementAccounts_, so no
    // old entry may remain.
    statementChoices_.clear();
    while (QLayoutItem* item = statementsGrid_->takeAt(0)) {
        // The labels are deleted here and the combos were already dealt with above. takeAt hands
        // over the layout item, which does not own its widget, so the item needs its own delete.
        if (QWidget* w = item->widget(); w && !qobject_cast<DropDown*>(w)) w->deleteLater();
        delete item;
    }
    const std::vector<ImportStatement>& statements = preview_->statements;
    const size_t count = statementAccounts_.size();
    QWidget* previous = nullptr;
    for (size_t i = 0; i < count; ++i) {
        QString text;
        const ImportStatement* s = nullptr;
        for (const ImportStatement& candidate : statements)
            if (candidate.statement == int(i)) s = &candidate;
        // A single statement needs no number to tell it apart. With several, the account number
        // names it, or its position: index 1 without a number reads "Relevé 2".
        if (count == 1) {
            text = QStringLiteral("Compte de destination");
        } else {
            text = s && !s->accountNumber.isEmpty()
                       ? QStringLiteral("Relevé du compte n° %1").arg(s->accountNumber)
                       : QStringLiteral("Relevé %1").arg(i + 1);
            if (s)
                text += QStringLiteral(" · ") + countedNoun(s->lines, QStringLiteral("opération"),
                                                            QStringLiteral("opérations"));
        }
        auto* label = new QLabel(text, statementsBox_);
        theme::setTextRole(label, theme::TextRole::Body);
        auto* combo = new DropDown(statementsBox_);
        combo->setObjectName(QStringLiteral("statementAccount%1").arg(i));
        combo->setAccessibleName(text);
        label->setBuddy(combo);
        // Filled before the connection below, so that setting the account does not start another
        // reading.
        fillAccounts(combo, statementAccounts_[i]);
        statementsGrid_->addWidget(label, int(i), 0);
        statementsGrid_->addWidget(combo, int(i), 1);
        connect(combo, &QComboBox::currentIndexChanged, this,
                &ImportPreviewSheet::statementAccountChosen);
        statementChoices_.push_back(combo);
        if (previous) setTabOrder(previous, combo);
        previous = combo;
    }
    // The combos are new at each reading and would come last in the tab order. The chain is laid
    // again from the choices through the table to the buttons, each call building on the one
    // before.
    if (previous) setTabOrder(previous, table_);
    setTabOrder(table_, editColumns_);
    setTabOrder(editColumns_, cancel_);
    setTabOrder(cancel_, importButton_);
}

void ImportPreviewSheet::statementAccountChosen() {
    bool changed = false;
    // Compares every combo with the stored accounts instead of asking which one sent the signal,
    // so a signal without a real change starts no new reading.
    for (size_t i = 0; i < statementChoices_.size() && i < statementAccounts_.size(); ++i) {
        const QString id = statementChoices_[i]->currentData().toString();
        // The prompt's empty id is turned into "no account", the form in which updateFigures looks
        // for missing choices.
        const std::optional<QString> chosen = id.isEmpty() ? std::nullopt : std::optional(id);
        if (chosen == statementAccounts_[i]) continue;
        statementAccounts_[i] = chosen;
        // The main account is kept in two places: request() sends setup_.bankAccountId, and
        // takePreview copies it back into entry 0. Both have to change together.
        if (i == 0 && chosen) setup_.bankAccountId = *chosen;
        changed = true;
    }
    updateFigures();
    // Duplicates are found against the account: the lines are read again for the new one.
    const bool complete = !statementAccounts_.empty() && statementAccounts_[0].has_value();
    // A reading needs at least the main account; accounts still missing for other statements block
    // the import, not the reading.
    if (changed && complete) startPreview();
}

void ImportPreviewSheet::updateFigures() {
    // The earlier steps keep the button enabled, because their input is checked at the click,
    // where an error can say what is missing.
    if (step_ != Step::Preview) {
        importButton_->setEnabled(true);
        return;
    }
    if (!preview_) {
        // Nothing read yet: after a failure the same button tries again.
        const bool failed = !errorText().isEmpty();
        // Failure is told from the error text, so an error must be set before this runs. Without
        // one the first reading is still to come or under way, and the button stays disabled.
        importButton_->setText(failed ? QStringLiteral("Réessayer") : importLabel(0));
        importButton_->setEnabled(failed);
        totals_->clear();
        cancel_->setText(failed ? QStringLiteral("Fermer") : QStringLiteral("Annuler"));
        return;
    }
    cancel_->setText(QStringLiteral("Annuler"));
    const int count = model_->includedCount();
    importButton_->setText(importLabel(count));
    bool everyAccount = true;
    for (const std::optional<QString>& account : statementAccounts_)
        if (!account) everyAccount = false;
    // Needs a ticked line and an account for every statement, even for a statement none of whose
    // lines is ticked. The texts below name the missing account first, then the missing tick.
    importButton_->setEnabled(count > 0 && everyAccount);
    if (!everyAccount) {
        totals_->setText(QStringLiteral("Choisissez le compte de chaque relevé avant l’import."));
        return;
    }
    if (count == 0) {
        totals_->setText(
            QStringLiteral("Aucune opération cochée : cochez celles à importer (Espace)."));
        return;
    }
    // All the values go in through one arg call, so a percent sign inside a value is not taken for
    // a placeholder. The plus and minus signs belong to the text and not to the amounts.
    totals_->setText(
        QStringLiteral("<b>%1</b> à importer · crédits <span style=\"color:%4\"><b>+%2</b>"
                       "</span> · débits <span style=\"color:%5\"><b>-%3</b></span>")
            .arg(countedNoun(count, QStringLiteral("opération"), QStringLiteral("opérations")),
                 formatMoney(model_->includedIncome()).toHtmlEscaped(),
                 formatMoney(model_->includedExpense()).toHtmlEscaped(), tones::incomeText.name(),
                 tones::expenseText.name()));
}

void ImportPreviewSheet::updateExplanation() {
    const QModelIndex current = table_->currentIndex();
    // Without a current line the space holds a hint on the keys, or nothing when there are no
    // lines at all.
    if (!current.isValid() || current.row() >= model_->rowCount()) {
        explanation_->setText(model_->rowCount() > 0
                                  ? QStringLiteral("Espace coche ou décoche la ligne choisie ; "
                                                   "Entrée change sa catégorie.")
                                  : QString());
        return;
    }
    const int row = current.row();
    explanation_->setText(QStringLiteral("%1 · %2").arg(
        model_->explanation(row), model_->isIncluded(row)
                                      ? QStringLiteral("sera importée")
                                      : QStringLiteral("ne sera pas importée")));
}

QCoro::Task<> ImportPreviewSheet::runImport(ImportRequest request,
                                            std::vector<LineChoice> choices) {
    if (!api_) {
        showError(QStringLiteral("Le client du serveur n’est plus disponible."));
        co_return;
    }
    const std::shared_ptr<const bool> alive = alive_.watch();
    // Guarded, because the holder can be destroyed during the wait independently of this
    // coroutine.
    QPointer<BottomSheet> sheet = BottomSheet::of(this);
    if (sheet && sheet->isClosed()) co_return;
    // While the server books the lines the sheet stays: a person who left it would not know
    // whether anything was imported.
    if (sheet) sheet->setSaving(true);
    setWorking(true, QStringLiteral("Import des opérations…"));
    cancel_->setEnabled(false);
    // A guarded copy of its own, used for the request and again for the undo offer, where it is
    // tested once more because the client may have gone during the wait.
    QPointer<ApiClient> api = api_;
    std::optional<ImportOutcome> outcome;
    QString failure;
    try {
        // Not tied to the sheet: once sent, the import runs to its end on the server anyway.
        QCoro::Task<ImportOutcome> importing =
            importStatement(*api, std::move(request), std::move(choices));
        outcome = co_await importing;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // Comes before any use of a member. If the sheet is gone, the coroutine ends without
    // announcing the outcome.
    if (!*alive) co_return;
    if (sheet) sheet->setSaving(false);
    setWorking(false, {});
    cancel_->setEnabled(true);
    // After a failure the sheet stays open with its lines and ticks as they were, so the import
    // can be tried again.
    if (!outcome) {
        showError(QStringLiteral("L’import n’a pas abouti : ") + failure);
        updateFigures();
        co_return;
    }
    // The lines are told about on the screen the sheet was opened over, while it is there.
    QWidget* over = openerSet_ ? opener_.data() : window();
    // If the opening screen has gone, it is neither refreshed nor given a message, but `imported`
    // is still emitted and the sheet still closes.
    if (over) {
        // Refreshes the opener first, then announces; the same callback goes along so that an undo
        // can refresh it again.
        if (setup_.changed) setup_.changed();
        if (api) announceImport(over, *api, *outcome, setup_.changed);
    }
    // Emitted before the close: closing ends the wait in previewClosed, which then reads the
    // outcome this signal stored.
    emit imported(*outcome);
    if (sheet && !sheet->isClosed()) sheet->close(true);
}

// Shows the outcome with an undo action for ten seconds. It depends on nothing in the sheet, so
// the message can outlast it.
void announceImport(QWidget* over, ApiClient& api, ImportOutcome outcome,
                    std::function<void()> changed) {
    if (!over) return;
    QPointer<QWidget> guard(over);
    QPointer<ApiClient> client(&api);
    const QString id = outcome.id;
    MessageAction undo;
    undo.label = QStringLiteral("Annuler l’import");
    undo.duration = kUndoTime;
    // May run long after this function has returned, so it holds guarded pointers and a copy of
    // the id, never the references passed in. undoAndTell checks both pointers before it uses
    // them.
    undo.triggered = [guard, client, id, changed] {
        QCoro::Task<> undoing = undoAndTell(guard, client, id, changed);  // catches its failures
    };
    MessageBar::of(over)->replace(importOutcomeText(outcome), std::move(undo));
}

namespace {

// Owns the showing task while it waits. The shared outcome is still empty if the sheet was closed
// without an import, and the caller then gets nullopt.
QCoro::Task<std::optional<ImportOutcome>> previewClosed(
    QCoro::Task<QVariant> showing, std::shared_ptr<std::optional<ImportOutcome>> outcome) {
    co_await showing;
    co_return *outcome;
}

// A task that is already finished, so showImportPreview can return the same type when there is no
// screen to open over.
QCoro::Task<std::optional<ImportOutcome>> noPreview() { co_return std::nullopt; }

}  // namespace

QCoro::Task<std::optional<ImportOutcome>> showImportPreview(QWidget* over, ApiClient& api,
                                                            ImportSetup setup) {
    // Not a coroutine itself: the client is handed to the sheet before anything waits.
    if (!over) return noPreview();
    auto* sheet = new ImportPreviewSheet(api, std::move(setup));
    sheet->setOpener(over);
    auto outcome = std::make_shared<std::optional<ImportOutcome>>();
    // Connected before the sheet starts, so no outcome can be missed. The lambda and previewClosed
    // share the same holder, which therefore lives as long as either of them.
    QObject::connect(sheet, &ImportPreviewSheet::imported, sheet,
                     [outcome](const ImportOutcome& done) { *outcome = done; });
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    // A table of lines wants more room than a form.
    if (BottomSheet* holder = BottomSheet::of(sheet))
        if (auto* layer = qobject_cast<ModalLayer*>(holder->parentWidget()))
            layer->setMaxPanelWidth(kWidePanel);
    // Comes after the sheet is shown, because the reading looks up its bottom sheet to find out
    // whether it was closed, and start() may set the focus.
    sheet->start();
    return previewClosed(std::move(showing), std::move(outcome));
}

}  // namespace mivelo
