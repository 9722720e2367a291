// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/rules_model.h"

namespace mivelo {

// Holds the rules in a vector whose order is their rank, and tells the attached views of each
// change. A rule's position always repeats its row, whatever the caller passed in, so changes that
// shift rows end in renumber(). The row number is also part of the displayed text, so rows that
// shift need dataChanged as well.
RulesModel::RulesModel(QObject* parent) : QAbstractListModel(parent) {}

void RulesModel::setRules(std::vector<CategoryRule> rules) {
    beginResetModel();
    rules_ = std::move(rules);
    renumber();
    endResetModel();
}

int RulesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rules_.size());
}

QVariant RulesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CategoryRule& r = rule(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return QStringLiteral("%1. %2").arg(index.row() + 1).arg(ruleSentence(r));
    return {};
}

void RulesModel::append(CategoryRule rule) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rule.position = row;
    rules_.push_back(std::move(rule));
    endInsertRows();
}

void RulesModel::replace(int row, CategoryRule rule) {
    if (row < 0 || row >= rowCount()) return;
    // The row decides, not the position that came with the rule.
    rule.position = row;
    rules_[static_cast<size_t>(row)] = std::move(rule);
    emit dataChanged(index(row), index(row));
}

void RulesModel::remove(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    rules_.erase(rules_.begin() + row);
    endRemoveRows();
    renumber();
    // The rows below moved up and show a new number. After removing the last row none did, and row
    // equals rowCount().
    if (row < rowCount()) emit dataChanged(index(row), index(rowCount() - 1));
}

bool RulesModel::move(int row, int delta) {
    // For neighbours a swap is the whole move. Moving row 1 down gives to = 2 and announces
    // destination 3; moving row 2 up announces 1.
    const int to = row + delta;
    if ((delta != 1 && delta != -1) || row < 0 || row >= rowCount() || to < 0 || to >= rowCount())
        return false;
    // Qt counts the destination before the move: one further down when moving down.
    beginMoveRows({}, row, row, {}, delta > 0 ? to + 1 : to);
    std::swap(rules_[static_cast<size_t>(row)], rules_[static_cast<size_t>(to)]);
    endMoveRows();
    renumber();
    emit dataChanged(index(qMin(row, to)), index(qMax(row, to)));
    return true;
}

// Rules without an id are left out, so the list can be shorter than the model.
QStringList RulesModel::ids() const {
    QStringList list;
    for (const CategoryRule& r : rules_)
        if (r.id) list.append(*r.id);
    return list;
}

void RulesModel::renumber() {
    for (size_t i = 0; i < rules_.size(); ++i) rules_[i].position = static_cast<int>(i);
}

}  // namespace mivelo
