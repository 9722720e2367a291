// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/rule_dialog.h"

#include "app/api/api_client.h"
#include "app/common/errors.h"
#include "app/api/formatting.h"
#include "app/api/records.h"
#include "app/imports/import_api.h"
#include "app/imports/rule_match_counter.h"
#include "app/ui/amount_field.h"
#include "app/ui/dialog_helper.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_error.h"
#include "app/ui/form_layout.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// The drop-down lists the matches in this order. A value added to RuleMatch must be added here
// too: otherwise findData gives -1 for a rule that uses it, no row is selected, and
// currentData().toInt() reads 0, which is RuleMatch::Contains.
constexpr RuleMatch kMatches[] = {RuleMatch::Contains, RuleMatch::StartsWith, RuleMatch::Equals,
                                  RuleMatch::Regex};

// The amount typed in a bound's field: none when blank, an error when it is no amount.
std::variant<std::optional<Money>, QString> boundOf(const QLineEdit* field, const QString& which) {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) return std::optional<Money>();
    const std::optional<Money> amount = parseAmount(text);
    if (!amount || *amount < Money())
        return QStringLiteral("Le montant %1 n’est pas un montant valide.").arg(which);
    return amount;
}

// Fills a bound's field so that boundOf can read it back: no bound gives an empty field, which
// boundOf turns into no bound again. Chopping relies on formatMoney ending in exactly two
// characters after the digits.
QString boundText(const std::optional<Money>& amount) {
    return amount ? formatMoney(*amount).chopped(2) : QString();  // "12,50" without " €"
}

// Creates or updates the rule and returns true only when it is stored and the dialog still exists.
// The arguments are copies and guarded pointers because the dialog, the client or the error line
// may be destroyed while the request waits. The stored rule travels through `saved`, which
// outlives the dialog.
QCoro::Task<bool> storeRule(QPointer<RuleDialog> dialog, QPointer<ApiClient> api, CategoryRule rule,
                            QPointer<FormError> error,
                            std::shared_ptr<std::optional<CategoryRule>> saved) {
    if (!api) co_return false;
    QString failure;
    try {
        // Read before `rule` is moved from. The id alone decides between updating and creating.
        const bool existing = rule.id.has_value();
        QCoro::Task<CategoryRule> storing =
            existing ? updateRule(*api, std::move(rule)) : createRule(*api, std::move(rule));
        *saved = co_await storing;
    } catch (const std::exception& e) {
        failure = userFacingText(displayTextOf(e), QStringLiteral("Le serveur n’a pas répondu."));
    }
    // Closing the application or the parent during the request can delete the dialog, and then
    // there is nowhere left to show a failure.
    if (!dialog) co_return false;
    if (!failure.isEmpty()) {
        if (error) error->setError(failure);
        co_return false;
    }
    co_return true;
}

}  // namespace

RuleDialog::RuleDialog(ApiClient& api, CategoryRule rule, QStringList categories, QWidget* parent)
    : ModalDialog(parent), api_(&api), rule_(std::move(rule)) {
    setObjectName(QStringLiteral("ruleDialog"));
    const bool editing = rule_.id.has_value();
    setTitle(editing ? QStringLiteral("Modifier la règle") : QStringLiteral("Nouvelle règle"));

    auto* intro = new QLabel(QStringLiteral(
        "Les opérations importées dont le libellé correspond sont classées dans la catégorie "
        "choisie. La première règle qui correspond l’emporte."));
    intro->setWordWrap(true);
    theme::setTextRole(intro, theme::TextRole::Secondary);
    body()->addWidget(intro);

    match_ = new DropDown;
    match_->setObjectName(QStringLiteral("ruleMatch"));
    // Each row carries its enum value as data, so typedRule reads the match back without depending
    // on the row's place or its label.
    for (RuleMatch m : kMatches) match_->addItem(ruleMatchLabel(m), static_cast<int>(m));
    match_->setCurrentIndex(match_->findData(static_cast<int>(rule_.match)));
    text_ = new QLineEdit(rule_.text);
    text_->setObjectName(QStringLiteral("ruleText"));
    text_->setPlaceholderText(QStringLiteral("Ex : BOULANGERIE"));
    auto* matchRow = new QHBoxLayout;
    matchRow->setSpacing(12);
    matchRow->addWidget(form::labelled(QStringLiteral("Si le libellé"), match_, this), 2);
    matchRow->addWidget(form::labelled(QStringLiteral("Texte"), text_, this), 3);
    body()->addLayout(matchRow);

    amountMin_ = makeAmountField(boundText(rule_.amountMin), this);
    amountMin_->setObjectName(QStringLiteral("ruleAmountMin"));
    amountMax_ = makeAmountField(boundText(rule_.amountMax), this);
    amountMax_->setObjectName(QStringLiteral("ruleAmountMax"));
    auto* bounds = new QHBoxLayout;
    bounds->setSpacing(12);
    bounds->addWidget(
        form::labelled(QStringLiteral("Montant minimum (facultatif)"), amountMin_, this));
    bounds->addWidget(
        form::labelled(QStringLiteral("Montant maximum (facultatif)"), amountMax_, this));
    body()->addLayout(bounds);

    category_ = new DropDown;
    category_->setObjectName(QStringLiteral("ruleCategory"));
    for (const QString& name : categories) category_->addItem(name);
    // The income and fallback categories can be chosen even when the caller's list lacks them; the
    // search avoids a second row for a name already there.
    for (const QString& name : {incomeCategory.toString(), fallbackCategory.toString()})
        if (category_->findText(name) < 0) category_->addItem(name);
    // A rule may hold a category that is not in the list. Without its own row, findText would give
    // -1 below, and saving the rule would lose its category.
    if (!rule_.category.isEmpty() && category_->findText(rule_.category) < 0)
        category_->addItem(rule_.category);
    if (!rule_.category.isEmpty()) category_->setCurrentIndex(category_->findText(rule_.category));
    body()->addWidget(form::labelled(QStringLiteral("Classer dans la catégorie"), category_, this));

    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("ruleCount"));
    count_->setWordWrap(true);
    count_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px;"
                       " padding: 8px 12px; }")
            .arg(theme::onSecondaryContainer.name(), theme::secondaryContainer.name()));
    body()->addWidget(count_);
    error_ = new FormError;
    error_->setObjectName(QStringLiteral("ruleError"));
    body()->addWidget(error_);

    cancel_ = addAction(QStringLiteral("Annuler"), ActionStyle::Text);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    save_ = addAction(editing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la règle"),
                      ActionStyle::Filled);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setAutoDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &RuleDialog::startSave);
    connect(text_, &QLineEdit::returnPressed, this, &RuleDialog::startSave);

    // Created before the edit signals are connected, because ruleEdited uses the counter at once.
    // The initial values above were set earlier still, so filling the form triggers no count.
    counter_ = new RuleMatchCounter(api, this);
    connect(counter_, &RuleMatchCounter::changed, count_,
            [this] { count_->setText(counter_->text()); });
    connect(match_, &QComboBox::currentIndexChanged, this, &RuleDialog::ruleEdited);
    // The category does not decide which labels match, so changing it clears the error without
    // asking for a new count.
    connect(category_, &QComboBox::currentIndexChanged, error_, &FormError::clear);
    for (QLineEdit* field : {text_, amountMin_, amountMax_})
        connect(field, &QLineEdit::textEdited, this, &RuleDialog::ruleEdited);

    setTabOrder(match_, text_);
    setTabOrder(text_, amountMin_);
    setTabOrder(amountMin_, amountMax_);
    setTabOrder(amountMax_, category_);
    setInitialFocus(text_);
    // Starts the first count from the initial values; it needs every field, the error line and the
    // counter to exist.
    ruleEdited();
}

// Returns the whole rule, or the sentence for the first problem found, checking the text, the
// minimum, the maximum, then their order. Both startSave and ruleEdited use it, and only startSave
// shows the sentence.
std::variant<CategoryRule, QString> RuleDialog::typedRule() const {
    // Starting from the original rule keeps what the form does not show: its id, which makes the
    // save an update, and its position.
    CategoryRule rule = rule_;
    rule.match = static_cast<RuleMatch>(match_->currentData().toInt());
    rule.text = text_->text().trimmed();
    if (rule.text.isEmpty())
        return QStringLiteral("Saisissez le texte à chercher dans les libellés.");
    const auto low = boundOf(amountMin_, QStringLiteral("minimum"));
    if (const QString* problem = std::get_if<QString>(&low)) return *problem;
    const auto high = boundOf(amountMax_, QStringLiteral("maximum"));
    if (const QString* problem = std::get_if<QString>(&high)) return *problem;
    rule.amountMin = std::get<std::optional<Money>>(low);
    rule.amountMax = std::get<std::optional<Money>>(high);
    // Equal bounds are allowed: 5,00 to 5,00 passes, while 50,00 to 5,00 is refused. A single
    // bound has nothing to be compared with.
    if (rule.amountMin && rule.amountMax && *rule.amountMin > *rule.amountMax)
        return QStringLiteral("Le montant minimum dépasse le montant maximum.");
    rule.category = category_->currentText();
    return rule;
}

void RuleDialog::ruleEdited() {
    error_->clear();
    const std::variant<CategoryRule, QString> typed = typedRule();
    if (const CategoryRule* rule = std::get_if<CategoryRule>(&typed)) {
        counter_->setRule(*rule);
        return;
    }
    // A rule not whole yet is counted on what is there: its text, without a bound that does not read.
    CategoryRule partial = rule_;
    partial.match = static_cast<RuleMatch>(match_->currentData().toInt());
    partial.text = text_->text().trimmed();
    // Both bounds are dropped, even one that reads well: with "5,00" as minimum and "abc" as
    // maximum, the count uses no amount at all.
    partial.amountMin.reset();
    partial.amountMax.reset();
    partial.category = category_->currentText();
    counter_->setRule(partial);
}

void RuleDialog::startSave() {
    // The button and the Enter key both lead here, so a second request during a save is ignored;
    // otherwise a new rule could be created twice.
    if (isSaving()) return;
    std::variant<CategoryRule, QString> typed = typedRule();
    if (const QString* problem = std::get_if<QString>(&typed)) {
        error_->setError(*problem);
        return;
    }
    QCoro::Task<> saving = save(std::get<CategoryRule>(std::move(typed)));  // runs on
}

QCoro::Task<> RuleDialog::save(CategoryRule rule) {
    QPointer<RuleDialog> self(this);
    auto saved = std::make_shared<std::optional<CategoryRule>>();
    QPointer<ApiClient> api = api_;
    QPointer<FormError> error = error_;
    // The lambda is no coroutine: it calls storeRule, which copies the arguments into its own
    // frame, so nothing depends on the captures while the request waits.
    QCoro::Task<bool> saving = runSaving(
        [self, api, rule, error, saved] { return storeRule(self, api, rule, error, saved); },
        save_);
    const bool done = co_await saving;
    // `self` is tested before any member is touched, since `this` may be gone after the wait.
    // After a failure the dialog stays open with what was typed.
    if (!self || !done) co_return;
    // Set before accept(), because ruleDialogClosed asks for the saved rule once the dialog has
    // closed as accepted.
    saved_ = *saved;
    accept();
}

namespace {

// Waits for the dialog to close and gives the stored rule, or none when it was cancelled or
// destroyed with its parent. The dialog is released here with deleteLater, so callers never delete
// it.
QCoro::Task<std::optional<CategoryRule>> ruleDialogClosed(QPointer<RuleDialog> dialog) {
    QCoro::Task<int> showing = openDialog(dialog);
    const int result = co_await showing;
    std::optional<CategoryRule> saved;
    if (dialog) {
        if (result == QDialog::Accepted) saved = dialog->savedRule();
        dialog->deleteLater();
    }
    co_return saved;
}

QCoro::Task<std::optional<CategoryRule>> ruleFromLine(
    QPointer<QWidget> owner, QPointer<ApiClient> client,
    QCoro::Task<std::vector<CategoryRule>> listing, CategoryRule rule, QStringList categories) {
    // After the person's rules: the first that matches wins, and those were there before.
    try {
        // The position is the number of rules listed: with 4 rules, the new one gets 4.
        rule.position = static_cast<int>((co_await listing).size());
    } catch (const std::exception&) {
        rule.position = 0;  // the save tells the person if the server is away
    }
    // Either may have been destroyed while the list was loading. A null owner looks the same as a
    // destroyed one, so createRuleFromLine opens no dialog without a parent.
    if (!owner || !client) co_return std::nullopt;
    QCoro::Task<std::optional<CategoryRule>> editing =
        editRule(owner, *client, std::move(rule), std::move(categories));
    co_return co_await editing;
}

}  // namespace

// Neither is a coroutine: the client is only used before anything waits.
QCoro::Task<std::optional<CategoryRule>> editRule(QWidget* parent, ApiClient& api,
                                                  CategoryRule rule, QStringList categories) {
    return ruleDialogClosed(new RuleDialog(api, std::move(rule), std::move(categories), parent));
}

QCoro::Task<std::optional<CategoryRule>> createRuleFromLine(QWidget* parent, ApiClient& api,
                                                            QString title, QString category,
                                                            QStringList categories) {
    // The id stays empty, so storeRule creates a rule instead of updating one. The line's whole
    // title is only the starting text, which the person can shorten in the dialog.
    CategoryRule rule;
    rule.match = RuleMatch::Contains;
    rule.text = title.trimmed();
    rule.category = std::move(category);
    return ruleFromLine(parent, &api, listRules(api), std::move(rule), std::move(categories));
}

}  // namespace mivelo
