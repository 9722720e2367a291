// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"

#include <QAbstractListModel>
#include <QStringList>
#include <vector>

namespace mivelo {

// The person's category rules in their order, the first that matches winning; each row reads as
// its sentence, numbered.
class RulesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RulesModel(QObject* parent = nullptr);

    void setRules(std::vector<CategoryRule> rules);
    const std::vector<CategoryRule>& rules() const { return rules_; }
    const CategoryRule& rule(int row) const { return rules_[static_cast<size_t>(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(CategoryRule rule);
    void replace(int row, CategoryRule rule);
    void remove(int row);
    // Moves the rule at `row` one place up (delta -1) or down (+1); false at either end.
    bool move(int row, int delta);
    // The ids in order, for the server's order.
    QStringList ids() const;

private:
    void renumber();
    std::vector<CategoryRule> rules_;
};

}  // namespace mivelo
