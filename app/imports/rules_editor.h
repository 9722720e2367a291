// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/alive_flag.h"
#include "app/imports/import_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace mivelo {

class ApiClient;
class FormError;
class RulesModel;

// The person's category rules, to be placed in the categories tab: the list in its order (the first
// rule that matches an imported line chooses its category), « Ajouter une règle », and for the
// chosen rule « Modifier », « Monter », « Descendre » (Alt+Haut, Alt+Bas) and « Supprimer » (after
// a confirmation). Enter edits the chosen rule, Suppr deletes it. Each new order is sent to the
// server once the moves pause.
class RulesEditor : public QWidget {
    Q_OBJECT
public:
    RulesEditor(ApiClient& api, QStringList categories, QWidget* parent = nullptr);
    ~RulesEditor() override;

    RulesModel* rules() const { return model_; }
    QListView* list() const { return list_; }
    void setCategories(QStringList categories) { categories_ = std::move(categories); }
    // How long the moves pause before the order is sent (tests shorten it).
    void setOrderPause(int ms);

    // Loads the rules from the server (also done the first time the editor is shown).
    QCoro::Task<> reload();
    bool isLoading() const { return loading_; }

    void addRule();
    void editCurrent();
    void deleteCurrent();
    void moveCurrent(int delta);

signals:
    // The rules on the server changed (added, edited, moved, deleted).
    void rulesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> runAdd();
    QCoro::Task<> runEdit(int row);
    QCoro::Task<> runDelete(int row);
    QCoro::Task<> sendOrder(QStringList ids);
    int currentRow() const;
    void select(int row);
    void updateButtons();

    AliveFlag alive_;
    // The context of this widget's requests: they go when it goes.
    QObject* calls_ = new QObject(this);
    QPointer<ApiClient> api_;
    QStringList categories_;
    RulesModel* model_;
    QListView* list_;
    QLabel* empty_;
    FormError* error_;
    QPushButton* add_;
    QPushButton* edit_;
    QPushButton* up_;
    QPushButton* down_;
    QPushButton* delete_;
    QTimer* orderPause_;
    bool loading_ = false;
    bool loadedOnce_ = false;
    bool busy_ = false;  // a dialog of this editor is open
};

}  // namespace mivelo
