// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"
#include "app/ui/modal_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <optional>

class QLabel;
class QLineEdit;

namespace mivelo {

class ApiClient;
class DropDown;
class FormError;
class RuleMatchCounter;

// Adds or changes one category rule: how the label is compared (contains, starts with, equals, a
// regular expression), the text, optional bounds of the amount and the category. Under the form, a
// live count of the person's lines the rule would match. « Enregistrer » saves it on the server and
// closes once that succeeded; a refusal (an invalid expression) is told in the dialog.
class RuleDialog : public ModalDialog {
    Q_OBJECT
public:
    // `rule` with an id is changed; without one it is created at its position.
    RuleDialog(ApiClient& api, CategoryRule rule, QStringList categories, QWidget* parent);

    // The rule as typed, or a French sentence saying what is wrong.
    std::variant<CategoryRule, QString> typedRule() const;
    // The rule as the server kept it, once saved.
    const std::optional<CategoryRule>& savedRule() const { return saved_; }
    RuleMatchCounter* counter() const { return counter_; }

    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void ruleEdited();
    void startSave();
    QCoro::Task<> save(CategoryRule rule);

    QPointer<ApiClient> api_;
    CategoryRule rule_;
    DropDown* match_;
    QLineEdit* text_;
    QLineEdit* amountMin_;
    QLineEdit* amountMax_;
    DropDown* category_;
    QLabel* count_;
    FormError* error_;
    QPushButton* cancel_;
    QPushButton* save_;
    RuleMatchCounter* counter_;
    std::optional<CategoryRule> saved_;
};

// Asks for the rule over the window of `parent` and saves it; the saved rule, or none when the
// dialog was left.
QCoro::Task<std::optional<CategoryRule>> editRule(QWidget* parent, ApiClient& api,
                                                  CategoryRule rule, QStringList categories);

// « Créer une règle » from a line: a rule « contient » the line's title, in its category, placed
// after the person's rules.
QCoro::Task<std::optional<CategoryRule>> createRuleFromLine(QWidget* parent, ApiClient& api,
                                                            QString title, QString category,
                                                            QStringList categories);

}  // namespace mivelo
