// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/rules_editor.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/imports/import_api.h"
#include "app/imports/rule_dialog.h"
#include "app/imports/rules_model.h"
#include "app/ui/confirm_dialog.h"
#include "app/ui/form_error.h"
#include "app/ui/icons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Shows the category rules as a list with its buttons and keys, and carries each action to the
// server. The list is loaded on first showing; adding, editing and deleting run as coroutines that
// wait for a dialog and then bring the model in line with what the server accepted. Moves work the
// other way round: the model changes at once and the order follows when the timer runs out.
// loading_ and busy_ keep these actions from overlapping, and updateButtons() mirrors them in the
// buttons. After each wait the coroutines check that the editor still exists before touching a
// member.
constexpr int kOrderPauseMs = 400;

QString failureText(const std::exception& e) {
    return userFacingText(displayTextOf(e), QStringLiteral("Le serveur n’a pas répondu."));
}

// The last order of an editor that went before sending it: sent all the same, nobody waiting.
QCoro::Task<> sendOrderAway(QPointer<ApiClient> api, QStringList ids) {
    // The pointer is null once the client has been destroyed; the order is then given up.
    if (!api) co_return;
    try {
        // Unlike sendOrder(), this passes no context object: calls_ is a child of the editor and
        // goes with it, while this request has to outlive both.
        QCoro::Task<> sending = reorderRules(*api, std::move(ids));
        co_await sending;
    } catch (const std::exception& e) {
        // No editor is left to show the failure, so it only reaches the log.
        qWarning("rules: the last order was not kept: %s", e.what());
    }
}

QPushButton* toolButton(const QString& text, const QString& icon, const char* name,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    theme::setButtonVariant(button, theme::ButtonVariant::Text);
    if (!icon.isEmpty()) {
        button->setIcon(icons::icon(icon, theme::primary));
        button->setIconSize(QSize(18, 18));
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

RulesEditor::RulesEditor(ApiClient& api, QStringList categories, QWidget* parent)
    : QWidget(parent), api_(&api), categories_(std::move(categories)) {
    setObjectName(QStringLiteral("rulesEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Headed as the categories tab's own list, which it follows.
    auto* heading = new QLabel(QStringLiteral("Règles de catégorie"), this);
    heading->setObjectName(QStringLiteral("rulesTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                               .arg(theme::onSurface.name()));
    layout->addWidget(heading);
    auto* intro = new QLabel(
        QStringLiteral(
            "À l’import d’un relevé, la première règle qui correspond au libellé choisit "
            "la catégorie de l’opération. Sans règle, Mivelo reprend la catégorie que "
            "vous avez choisie les fois précédentes."),
        this);
    intro->setWordWrap(true);
    theme::setTextRole(intro, theme::TextRole::Secondary);
    layout->addWidget(intro);

    model_ = new RulesModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("rulesList"));
    list_->setAccessibleName(QStringLiteral("Règles de catégorie"));
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing in place is off because a rule is changed in its dialog; a double click and Enter
    // both lead to editCurrent().
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setMinimumHeight(180);
    // With focus the border grows from 1 to 2 px and the padding shrinks from 4 to 3, so the sum
    // stays at 5 and the rows do not shift.
    list_->setStyleSheet(
        QStringLiteral("QListView { background: #FFFFFF; border: 1px solid %1; border-radius: 12px;"
                       " padding: 4px; outline: 0px; }"
                       "QListView:focus { border: 2px solid %2; padding: 3px; }"
                       "QListView::item { min-height: 40px; padding: 0px 10px; border-radius: 8px;"
                       " color: %3; }"
                       "QListView::item:selected { background: %4; color: %3; }"
                       "QListView::item:hover:!selected { background: %5; }")
            .arg(theme::cardBorder.name(), theme::primary.name(), theme::onSurface.name(),
                 theme::secondaryContainer.name(),
                 theme::withAlpha(theme::onSurface, 0.05).name(QColor::HexArgb)));
    // The filter sees the keys before the list does, which lets eventFilter() take Alt with an
    // arrow, Enter and Suppr away from the view's own handling.
    list_->installEventFilter(this);
    layout->addWidget(list_, 1);

    empty_ = new QLabel(QStringLiteral("Aucune règle pour l’instant."), this);
    empty_->setObjectName(QStringLiteral("rulesEmpty"));
    theme::setTextRole(empty_, theme::TextRole::Secondary);
    empty_->hide();
    layout->addWidget(empty_);

    error_ = new FormError(this);
    error_->setObjectName(QStringLiteral("rulesError"));
    layout->addWidget(error_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    add_ = new QPushButton(QStringLiteral("Ajouter une règle"), this);
    add_->setObjectName(QStringLiteral("addRuleButton"));
    theme::setButtonVariant(add_, theme::ButtonVariant::Tonal);
    add_->setIcon(icons::icon(QStringLiteral("add"), theme::onSecondaryContainer));
    add_->setIconSize(QSize(18, 18));
    edit_ = toolButton(QStringLiteral("Modifier"), QStringLiteral("edit"), "editRuleButton", this);
    up_ =
        toolButton(QStringLiteral("Monter"), QStringLiteral("arrow_upward"), "moveUpButton", this);
    up_->setToolTip(QStringLiteral("Monter la règle (Alt+Haut)"));
    down_ = toolButton(QStringLiteral("Descendre"), QStringLiteral("arrow_downward"),
                       "moveDownButton", this);
    down_->setToolTip(QStringLiteral("Descendre la règle (Alt+Bas)"));
    delete_ =
        toolButton(QStringLiteral("Supprimer"), QStringLiteral("delete"), "deleteRuleButton", this);
    actions->addWidget(add_);
    actions->addStretch(1);
    actions->addWidget(edit_);
    actions->addWidget(up_);
    actions->addWidget(down_);
    actions->addWidget(delete_);
    layout->addLayout(actions);

    setTabOrder(list_, add_);
    setTabOrder(add_, edit_);
    setTabOrder(edit_, up_);
    setTabOrder(up_, down_);
    setTabOrder(down_, delete_);

    orderPause_ = new QTimer(this);
    // Each move starts the timer anew, so three quick moves end in a single request, 400 ms after
    // the last one.
    orderPause_->setSingleShot(true);
    orderPause_->setInterval(kOrderPauseMs);
    // The ids are read when the timer runs out, not when a move is made, so the request carries
    // the order reached after the whole series.
    connect(orderPause_, &QTimer::timeout, this, [this] {
        QCoro::Task<> sending = sendOrder(model_->ids());  // runs on; catches its failures
    });

    connect(add_, &QPushButton::clicked, this, &RulesEditor::addRule);
    connect(edit_, &QPushButton::clicked, this, &RulesEditor::editCurrent);
    connect(delete_, &QPushButton::clicked, this, &RulesEditor::deleteCurrent);
    connect(up_, &QPushButton::clicked, this, [this] { moveCurrent(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { moveCurrent(+1); });
    connect(list_, &QListView::doubleClicked, this, &RulesEditor::editCurrent);
    // This has to follow setModel(), which gives the view the selection model connected here.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &RulesEditor::updateButtons);
    // Up and Down depend on the row count as well as on the current row, so changes of the model
    // must refresh the buttons too.
    connect(model_, &QAbstractItemModel::modelReset, this, &RulesEditor::updateButtons);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &RulesEditor::updateButtons);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &RulesEditor::updateButtons);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &RulesEditor::updateButtons);
    updateButtons();
}

// An active timer means that a move has not been sent yet. The timer and the model are child
// objects, still alive in this body, so the ids can be taken here before the base class deletes
// them.
RulesEditor::~RulesEditor() {
    if (orderPause_->isActive()) {
        QCoro::Task<> sending = sendOrderAway(api_, model_->ids());
    }
}

void RulesEditor::setOrderPause(int ms) { orderPause_->setInterval(ms); }

// loadedOnce_ is set when a load starts, not when it succeeds, so showing the editor again after a
// failure does not load by itself; that takes a call to reload().
void RulesEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loadedOnce_ || loading_) return;
    QCoro::Task<> loading = reload();  // runs on; catches its failures
}

// Returns at once when a load is already running. On failure the model keeps the rows it had and
// only the error is shown.
QCoro::Task<> RulesEditor::reload() {
    if (!api_ || loading_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    loading_ = true;
    loadedOnce_ = true;
    updateButtons();
    std::optional<std::vector<CategoryRule>> loaded;
    QString failure;
    try {
        QCoro::Task<std::vector<CategoryRule>> listing = listRules(*api_, calls_);
        loaded = co_await listing;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    // The shared flag can still be read after the editor is gone, whereas loading_ and the widgets
    // cannot, so this test comes before any of them.
    if (!*alive) co_return;
    loading_ = false;
    if (!loaded) {
        error_->setError(QStringLiteral("Impossible de charger les règles : ") + failure);
        updateButtons();
        co_return;
    }
    error_->clear();
    // A waiting order belonged to the rows replaced below; left running, the timer would read the
    // new rows and send the server's own order back to it.
    orderPause_->stop();
    model_->setRules(std::move(*loaded));
    // Resetting the model leaves no current row, and without one the buttons for the chosen rule
    // would stay disabled.
    if (model_->rowCount() > 0) select(0);
    updateButtons();
}

// Gives -1 when no row is current, a value that select() and RulesModel::move() both refuse.
int RulesEditor::currentRow() const {
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Rows out of range are ignored, so callers may pass the -1 they get when the list has become
// empty.
void RulesEditor::select(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    list_->setCurrentIndex(model_->index(row));
}

// Everything is off while a load or an action runs. With three rules and the last one chosen, row
// is 2: Up is enabled since 2 > 0, Down is not since 2 + 1 < 3 fails.
void RulesEditor::updateButtons() {
    const int row = currentRow();
    const bool idle = !loading_ && !busy_;
    const bool chosen = idle && row >= 0;
    add_->setEnabled(idle && api_);
    edit_->setEnabled(chosen);
    delete_->setEnabled(chosen);
    up_->setEnabled(chosen && row > 0);
    down_->setEnabled(chosen && row + 1 < model_->rowCount());
    // No rule yet: the sentence that says so, not an empty box.
    const bool none = !loading_ && loadedOnce_ && model_->rowCount() == 0;
    empty_->setVisible(none);
    list_->setVisible(!none);
}

bool RulesEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool alt = key->modifiers() == Qt::AltModifier;
        if (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            moveCurrent(key->key() == Qt::Key_Up ? -1 : +1);
            // The key counts as handled even when the rule is already at the end and cannot move,
            // so the view does not move its current row instead.
            return true;
        }
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            editCurrent();
            return true;
        }
        if (key->modifiers() == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            deleteCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RulesEditor::moveCurrent(int delta) {
    const int row = currentRow();
    // move() is tested last because it changes the model: it must not run during a load or an open
    // dialog. When it refuses, as for row 0 with -1, the timer is not started.
    if (loading_ || busy_ || !model_->move(row, delta)) return;
    // The moved rule stays the current one, so pressing the key again carries the same rule
    // further.
    select(row + delta);
    error_->clear();
    orderPause_->start();  // sent once the moves pause
}

// The model already shows the new order when this runs. Success only has to be announced; a
// refusal is undone by loading the server's list again.
QCoro::Task<> RulesEditor::sendOrder(QStringList ids) {
    if (!api_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    QString failure;
    try {
        QCoro::Task<> sending = reorderRules(*api_, std::move(ids), calls_);
        co_await sending;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!*alive) co_return;
    if (failure.isEmpty()) {
        emit rulesChanged();
        co_return;
    }
    // The server keeps its order: the list shows it again.
    QCoro::Task<> loading = reload();
    co_await loading;
    if (!*alive) co_return;
    // Set after the reload, because a successful reload clears the error line.
    error_->setError(QStringLiteral("L’ordre des règles n’a pas été enregistré : ") + failure);
}

void RulesEditor::addRule() {
    if (loading_ || busy_) return;
    QCoro::Task<> adding = runAdd();
}

void RulesEditor::editCurrent() {
    const int row = currentRow();
    if (loading_ || busy_ || row < 0) return;
    QCoro::Task<> editing = runEdit(row);
}

void RulesEditor::deleteCurrent() {
    const int row = currentRow();
    if (loading_ || busy_ || row < 0) return;
    QCoro::Task<> deleting = runDelete(row);
}

// The event loop keeps running while the dialog is open, so busy_ is set before it opens and
// blocks a second action until the answer is in. Leaving the dialog gives no rule: the model stays
// as it was and no signal is sent.
QCoro::Task<> RulesEditor::runAdd() {
    if (!api_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    busy_ = true;
    updateButtons();
    CategoryRule rule;
    // Positions count from 0, so with three rules at 0, 1 and 2 the new one gets 3, the end of the
    // list.
    rule.position = model_->rowCount();
    if (!categories_.isEmpty()) rule.category = categories_.front();
    QCoro::Task<std::optional<CategoryRule>> editing =
        editRule(this, *api_, std::move(rule), categories_);
    const std::optional<CategoryRule> saved = co_await editing;
    if (!*alive) co_return;
    busy_ = false;
    if (saved) {
        model_->append(*saved);
        select(model_->rowCount() - 1);
        emit rulesChanged();
    }
    updateButtons();
    list_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> RulesEditor::runEdit(int row) {
    if (!api_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    busy_ = true;
    updateButtons();
    // Taken before the dialog opens, since afterwards the row number may point to another rule.
    const QString id = model_->rule(row).id.value_or(QString());
    QCoro::Task<std::optional<CategoryRule>> editing =
        editRule(this, *api_, model_->rule(row), categories_);
    const std::optional<CategoryRule> saved = co_await editing;
    if (!*alive) co_return;
    busy_ = false;
    // The rule is found again by its id: the list may have been loaded again meanwhile.
    if (saved) {
        for (int i = 0; i < model_->rowCount(); ++i)
            if (model_->rule(i).id.value_or(QString()) == id) {
                model_->replace(i, *saved);
                select(i);
            }
        emit rulesChanged();
    }
    updateButtons();
    list_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> RulesEditor::runDelete(int row) {
    if (!api_) co_return;
    const std::shared_ptr<const bool> alive = alive_.watch();
    // A copy, not a reference into the model, whose rows may be replaced while the question is
    // open.
    const CategoryRule rule = model_->rule(row);
    busy_ = true;
    updateButtons();
    Confirmation question;
    question.title = QStringLiteral("Supprimer la règle ?");
    question.text = QStringLiteral(
                        "La règle « %1 » sera supprimée. Les opérations déjà classées "
                        "gardent leur catégorie.")
                        .arg(ruleSentence(rule));
    question.confirmLabel = QStringLiteral("Supprimer");
    question.destructive = true;
    QCoro::Task<bool> asking = askConfirmation(this, question);
    const bool confirmed = co_await asking;
    if (!*alive) co_return;
    QString failure;
    // The client may have been destroyed while the question was open, so it is tested again.
    if (confirmed && api_) {
        try {
            QCoro::Task<> deleting = deleteRule(*api_, rule.id.value_or(QString()), calls_);
            co_await deleting;
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        // The request was a second wait, so the editor may have gone since the first check.
        if (!*alive) co_return;
    }
    // Cleared only now, which keeps the buttons disabled during the request as well as during the
    // question.
    busy_ = false;
    if (confirmed && failure.isEmpty()) {
        for (int i = 0; i < model_->rowCount(); ++i)
            if (model_->rule(i).id == rule.id) {
                model_->remove(i);
                // The rule that moves into the freed row becomes current, or the new last one:
                // removing row 4 of five gives qMin(4, 3) = 3. Removing the only rule gives -1,
                // which select() ignores.
                select(qMin(i, model_->rowCount() - 1));
                break;
            }
        emit rulesChanged();
    } else if (!failure.isEmpty()) {
        error_->setError(QStringLiteral("Impossible de supprimer la règle : ") + failure);
    }
    updateButtons();
    list_->setFocus(Qt::OtherFocusReason);
}

}  // namespace mivelo
