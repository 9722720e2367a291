// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_history_dialog.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/api/formatting.h"
#include "app/imports/import_api.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/form_error.h"
#include "app/ui/message_bar.h"
#include "app/ui/theme.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>

namespace mivelo {

namespace {
// Lists one account's imports and undoes the chosen one. `showImportHistory` creates the dialog,
// starts `reload` before it is shown, then hands both to `historyClosed`, which waits for the
// closing and frees the dialog. `reload` fills `entries_` and the string model in step, so a list
// row is also an index into `entries_`; `undoCurrent` relies on that, then reloads. `working_` is
// raised during a request and `updateButtons` derives the widgets' state from it. The coroutines
// take a watch on `alive_` before waiting and read it before touching members again, since the
// dialog may be gone by then.
QString failureText(const std::exception& e) {
    return userFacingText(displayTextOf(e), QStringLiteral("Le serveur n’a pas répondu."));
}

// The list asks for the width of its longest entry (within bounds), so that the dialog shows each
// entry whole where the window leaves room; narrower, the entries end in « … ».
class ImportsList : public QListView {
public:
    // Reads `model()` without a check, so the model must be set before a layout asks for the hint;
    // the dialog's constructor does so before adding the list.
    QSize sizeHint() const override {
        const QSize base = QListView::sizeHint();
        int widest = 0;
        for (int row = 0; row < model()->rowCount(); ++row)
            widest = std::max(
                widest, fontMetrics().horizontalAdvance(model()->index(row, 0).data().toString()));
        // The items' padding and the frame's, and room for the scroll bar.
        const int wanted = widest + 2 * 10 + 2 * 6 + verticalScrollBar()->sizeHint().width();
        // With a widest entry of 400 px and a scroll bar of 14 px, `wanted` is 400 + 20 + 12 + 14
        // = 446. `std::clamp` requires the base width not to exceed `kMaxWidth`.
        return {std::clamp(wanted, base.width(), kMaxWidth), base.height()};
    }

private:
    static constexpr int kMaxWidth = 640;
};
}  // namespace

// Joins up to three parts: an empty file name becomes « Relevé » and an invalid date is left out.
// Added and linked lines are counted together, so 318 added and 2 linked give 320.
QString ImportHistoryDialog::entryText(const ImportEntry& entry) {
    QStringList parts{entry.fileName.isEmpty() ? QStringLiteral("Relevé") : entry.fileName};
    if (entry.createdAt.isValid()) {
        const QDateTime local = entry.createdAt.toLocalTime();
        parts.append(QStringLiteral("%1 à %2").arg(formatDate(local.date()),
                                                   local.time().toString(QStringLiteral("HH:mm"))));
    }
    parts.append(countedNoun(entry.added + entry.linked, QStringLiteral("opération importée"),
                             QStringLiteral("opérations importées")));
    return parts.join(QStringLiteral(" · "));
}

// Builds the widgets but requests nothing: the list stays empty until `reload` is called.
ImportHistoryDialog::ImportHistoryDialog(ApiClient& api, QString bankAccountId, QString accountName,
                                         std::function<void()> changed, QWidget* parent)
    : ModalDialog(parent),
      api_(&api),
      bankAccountId_(std::move(bankAccountId)),
      changed_(std::move(changed)) {
    setObjectName(QStringLiteral("importHistoryDialog"));
    setTitle(accountName.isEmpty() ? QStringLiteral("Relevés importés")
                                   : QStringLiteral("Relevés importés · %1").arg(accountName));
    model_ = new QStringListModel(this);
    list_ = new ImportsList;
    list_->setObjectName(QStringLiteral("importsList"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setUniformItemSizes(true);
    list_->setAccessibleName(QStringLiteral("Relevés importés"));
    list_->setModel(model_);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumHeight(200);
    // Focus thickens the border from 1 to 2 px and cuts the padding from 4 to 3 px; both add up to
    // 5, so the entries do not shift when the list gains focus.
    list_->setStyleSheet(
        QStringLiteral("QListView { background: #FFFFFF; border: 1px solid %1; border-radius: 12px;"
                       " padding: 4px; outline: 0px; }"
                       "QListView:focus { border: 2px solid %2; padding: 3px; }"
                       "QListView::item { min-height: 40px; padding: 0px 10px; border-radius: 8px;"
                       " color: %3; }"
                       "QListView::item:selected { background: %4; color: %3; }")
            .arg(theme::cardBorder.name(), theme::primary.name(), theme::onSurface.name(),
                 theme::secondaryContainer.name()));
    body()->addWidget(list_);
    empty_ = new QLabel(QStringLiteral("Aucun relevé importé dans ce compte."));
    empty_->setObjectName(QStringLiteral("importsEmpty"));
    theme::setTextRole(empty_, theme::TextRole::Secondary);
    empty_->hide();
    body()->addWidget(empty_);
    error_ = new FormError;
    error_->setObjectName(QStringLiteral("importsError"));
    body()->addWidget(error_);

    undo_ = addAction(QStringLiteral("Annuler l’import"), ActionStyle::Text);
    undo_->setObjectName(QStringLiteral("undoImportButton"));
    close_ = addAction(QStringLiteral("Fermer"), ActionStyle::Filled);
    close_->setObjectName(QStringLiteral("closeButton"));
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(undo_, &QPushButton::clicked, this, [this] {
        QCoro::Task<> undoing = undoCurrent();  // runs on; catches its failures
    });
    // Must come after `setModel`, which gives the view the selection model that is connected here.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ImportHistoryDialog::updateButtons);
    setInitialFocus(list_);
    updateButtons();
}

QString ImportHistoryDialog::errorText() const { return error_->text(); }

// The one place that derives these states, called after each change of `working_` or `entries_`
// has settled. Undo needs a current entry and no request under way; the empty notice stays hidden
// while loading.
void ImportHistoryDialog::updateButtons() {
    undo_->setEnabled(!working_ && list_->currentIndex().isValid());
    empty_->setVisible(!working_ && entries_.empty());
}

QCoro::Task<> ImportHistoryDialog::reload() {
    if (!api_) co_return;
    // Shared with this coroutine's frame, so it can still be read after the dialog has been
    // destroyed.
    const std::shared_ptr<const bool> alive = alive_.watch();
    working_ = true;
    updateButtons();
    // Stays unset on failure, which tells a failed request from an account without imports: that
    // one gives an empty vector.
    std::optional<std::vector<ImportEntry>> loaded;
    QString failure;
    try {
        QCoro::Task<std::vector<ImportEntry>> listing = listImports(*api_, bankAccountId_, calls_);
        loaded = co_await listing;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!*alive) co_return;
    working_ = false;
    if (!loaded) {
        // `entries_` and the list keep what they held before the failed request.
        error_->setError(QStringLiteral("Impossible de charger les imports : ") + failure);
        updateButtons();
        co_return;
    }
    // An entry without a `bankAccountId` passes the filter; only one naming another account is
    // dropped.
    entries_.clear();
    // Only this account's, should the server list others.
    for (ImportEntry& entry : *loaded)
        if (!entry.bankAccountId || *entry.bankAccountId == bankAccountId_)
            entries_.push_back(std::move(entry));
    QStringList texts;
    for (const ImportEntry& entry : entries_) texts.append(entryText(entry));
    // Resetting the strings also drops the view's current row, hence the first entry is selected
    // again. That reset does not emit `currentChanged`, so the `updateButtons` call at the end is
    // what disables undo when the list has become empty.
    model_->setStringList(texts);
    if (!entries_.empty()) list_->setCurrentIndex(model_->index(0));
    // As wide as its entries now: the layer places the dialog again.
    list_->updateGeometry();
    updateGeometry();
    updateButtons();
}

QCoro::Task<> ImportHistoryDialog::undoCurrent() {
    const QModelIndex current = list_->currentIndex();
    if (working_ || !current.isValid() || !api_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    // A copy, not a reference: a `reload` during the waits below would replace `entries_`.
    const ImportEntry entry = entries_[static_cast<size_t>(current.row())];
    Confirmation question;
    question.title = QStringLiteral("Annuler cet import ?");
    question.text = QStringLiteral(
                        "Les opérations ajoutées par l’import de « %1 » seront retirées "
                        "du compte ; les opérations prévues qu’il avait rapprochées "
                        "retrouvent leur date et leur libellé.")
                        .arg(entry.fileName);
    question.confirmLabel = QStringLiteral("Annuler l’import");
    question.cancelLabel = QStringLiteral("Garder");
    question.destructive = true;
    QCoro::Task<bool> asking = askConfirmation(this, question);
    const bool confirmed = co_await asking;
    // The dialog may have been closed and freed, or the client destroyed, while the question was
    // open; `alive` is tested first because `api_` is itself a member.
    if (!*alive || !confirmed || !api_) co_return;
    working_ = true;
    setSaving(true, undo_);
    std::optional<int> removed;
    QString failure;
    try {
        // Sent without `calls_` as context, unlike the listing: an undo already requested is not
        // aborted because the dialog goes away.
        QCoro::Task<int> undoing = undoImport(*api_, entry.id);
        removed = co_await undoing;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!*alive) co_return;
    // `updateButtons` follows on both paths, here or within `reload`, so the undo button ends up
    // in the state that the selection calls for.
    setSaving(false);
    working_ = false;
    if (!removed) {
        error_->setError(QStringLiteral("Impossible d’annuler l’import : ") + failure);
        updateButtons();
        co_return;
    }
    error_->clear();
    MessageBar::of(this)->replace(
        QStringLiteral("Import annulé : %1.")
            .arg(countedNoun(*removed, QStringLiteral("opération retirée"),
                             QStringLiteral("opérations retirées"))));
    // Called as soon as the undo has succeeded and before the list is read again, so the owner
    // hears of it even if that reading fails.
    if (changed_) changed_();
    QCoro::Task<> reloading = reload();
    co_await reloading;
}

namespace {

// Holds the dialog through a `QPointer` because its parent may destroy it while it is shown.
// `deleteLater` comes before the last wait: if the list is still loading, the dialog's end takes
// `calls_` with it and aborts the request, so the wait does not last until the server replies.
QCoro::Task<> historyClosed(QPointer<ImportHistoryDialog> dialog, QCoro::Task<> loading) {
    QCoro::Task<int> showing = openDialog(dialog);
    co_await showing;
    if (dialog) dialog->deleteLater();
    co_await loading;
}

}  // namespace

QCoro::Task<> showImportHistory(QWidget* parent, ApiClient& api, QString bankAccountId,
                                QString accountName, std::function<void()> changed) {
    // Not a coroutine itself: the client is handed to the dialog before anything waits.
    auto* dialog = new ImportHistoryDialog(api, std::move(bankAccountId), std::move(accountName),
                                           std::move(changed), parent);
    // Runs up to its first wait right here, so the request is already on its way when the dialog
    // opens.
    QCoro::Task<> loading = dialog->reload();
    return historyClosed(dialog, std::move(loading));
}

}  // namespace mivelo
