// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/alive_flag.h"
#include "app/imports/import_records.h"
#include "app/ui/modal_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <vector>

class QLabel;
class QListView;
class QStringListModel;

namespace mivelo {

class ApiClient;
class FormError;

// The statements imported into one account, newest first, each with what it added; « Annuler
// l’import » takes back the chosen one's lines after a confirmation.
class ImportHistoryDialog : public ModalDialog {
    Q_OBJECT
public:
    ImportHistoryDialog(ApiClient& api, QString bankAccountId, QString accountName,
                        std::function<void()> changed, QWidget* parent);

    QCoro::Task<> reload();
    const std::vector<ImportEntry>& entries() const { return entries_; }
    QListView* list() const { return list_; }
    QPushButton* undoButton() const { return undo_; }
    QString errorText() const;

    // « releve.csv · 03/02/2026 à 10:00 · 320 opérations ajoutées »
    static QString entryText(const ImportEntry& entry);

private:
    void updateButtons();
    QCoro::Task<> undoCurrent();

    AliveFlag alive_;
    // The context of this widget's requests: they go when it goes.
    QObject* calls_ = new QObject(this);
    QPointer<ApiClient> api_;
    QString bankAccountId_;
    std::function<void()> changed_;
    std::vector<ImportEntry> entries_;
    QStringListModel* model_;
    QListView* list_;
    QLabel* empty_;
    FormError* error_;
    QPushButton* undo_;
    QPushButton* close_;
    bool working_ = false;
};

// Opens the list over the window of `parent`; completes once it is closed.
QCoro::Task<> showImportHistory(QWidget* parent, ApiClient& api, QString bankAccountId,
                                QString accountName, std::function<void()> changed);

}  // namespace mivelo
