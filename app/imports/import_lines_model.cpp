// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_lines_model.h"

#include "app/api/formatting.h"
#include "app/api/records.h"

namespace mivelo {

namespace {

// Keeps the preview lines as table rows, each with its tick and the category chosen by hand, and
// turns the result into the import's choices. `setLines` rebuilds the rows and the totals;
// afterwards edits come in through `setData` or the setters, which pass each change of a tick to
// `account` exactly once and then signal it. `choices` finally compares each row with its default.
// An empty `chosenCategory` stands for the proposed category throughout, so no setter may store
// the proposed name as a choice.
QString signedAmount(const PreviewLine& line) {
    return (line.isIncome ? QStringLiteral("+") : QStringLiteral("-")) + formatMoney(line.amount);
}

}  // namespace

ImportLinesModel::ImportLinesModel(QObject* parent) : QAbstractTableModel(parent) {}

// Puts the statement in the high 32 bits and the row in the low ones: statement 1, row 5 gives
// 4294967301. Going through `quint32` keeps a negative row from spreading its sign over the
// statement's half.
quint64 ImportLinesModel::lineKey(int statement, int row) {
    return (quint64(quint32(statement)) << 32) | quint32(row);
}

void ImportLinesModel::setLines(std::vector<PreviewLine> lines, bool keepChosenCategories) {
    // Gathered before `rows_` is cleared. Without `keepChosenCategories` it stays empty and the
    // lookup below is skipped.
    QHash<quint64, QString> chosen;
    if (keepChosenCategories)
        for (const Row& row : rows_)
            if (!row.chosenCategory.isEmpty())
                chosen.insert(lineKey(row.line.statement, row.line.row), row.chosenCategory);

    beginResetModel();
    rows_.clear();
    rows_.reserve(lines.size());
    includedCount_ = 0;
    includedIncome_ = Money();
    includedExpense_ = Money();
    statusCounts_.fill(0);
    for (PreviewLine& line : lines) {
        Row row;
        row.included = includedByDefault(line.status);
        // A kept choice that equals the new proposal is dropped: if the person had chosen «
        // Courses » and the server now proposes « Courses », the line counts as unchanged.
        if (!chosen.isEmpty()) {
            const QString kept = chosen.value(lineKey(line.statement, line.row));
            if (!kept.isEmpty() && kept != line.category) row.chosenCategory = kept;
        }
        // The move comes after the reads of `line` above and before `account`, which needs the
        // amount and direction in `row.line`.
        row.line = std::move(line);
        // The status is used directly as an index, so `LineStatus` values must stay within the
        // five slots of `statusCounts_`.
        ++statusCounts_[static_cast<size_t>(row.line.status)];
        if (row.included) account(row, +1);
        rows_.push_back(std::move(row));
    }
    endResetModel();
    // Sent after the reset has ended, so that listeners read complete rows and final totals.
    emit inclusionChanged();
}

// Emits nothing: the list is read each time `CategoryChoicesRole` is asked for, so the next editor
// opened shows the new names.
void ImportLinesModel::setCategories(QStringList categories) {
    categories_ = std::move(categories);
}

// Titles may arrive after the lines. Only the status column's explanations depend on them, so only
// those roles are announced; without rows there is no valid index to announce.
void ImportLinesModel::setMatchedTitles(QHash<QString, QString> titles) {
    matchedTitles_ = std::move(titles);
    if (!rows_.empty())
        emit dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn),
                         {Qt::ToolTipRole, ExplanationRole, Qt::AccessibleTextRole});
}

int ImportLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ImportLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString ImportLinesModel::category(int row) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    return r.chosenCategory.isEmpty() ? r.line.category : r.chosenCategory;
}

// An id with no known title gives an empty `matched`, the same as a line without a match.
QString ImportLinesModel::explanation(int row) const {
    const PreviewLine& l = line(row);
    const QString matched =
        l.matchesTransactionId ? matchedTitles_.value(*l.matchesTransactionId) : QString();
    return lineStatusExplanation(l.status, l.isIncome, matched);
}

// Builds the list without adding a name twice: the person's categories in their order, with the
// income category put first on an income line if missing, then the fallback, the proposed and the
// current category. Including the current one lets `setEditorData` find it in the combo box.
QStringList ImportLinesModel::categoryChoices(int row) const {
    QStringList choices = categories_;
    const auto offer = [&choices](const QString& name) {
        if (!name.isEmpty() && !choices.contains(name)) choices.append(name);
    };
    if (line(row).isIncome) {
        if (!choices.contains(incomeCategory.toString()))
            choices.prepend(incomeCategory.toString());
    }
    offer(fallbackCategory.toString());
    // The proposed category stays on offer even when the person's list does not hold it.
    offer(line(row).category);
    offer(category(row));
    return choices;
}

QVariant ImportLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int r = index.row();
    const Row& row = rows_[static_cast<size_t>(r)];
    const PreviewLine& l = row.line;
    // These roles describe the whole line and answer in any column; the roles handled further down
    // depend on the column.
    switch (role) {
        case IsIncomeRole:
            return l.isIncome;
        case IncludedRole:
            return row.included;
        case LineStatusRole:
            return static_cast<int>(l.status);
        case ExplanationRole:
            return explanation(r);
        case CategoryChoicesRole:
            return categoryChoices(r);
        default:
            break;
    }
    switch (index.column()) {
        case StatusColumn:
            if (role == Qt::DisplayRole) return lineStatusLabel(l.status);
            if (role == Qt::CheckStateRole) return row.included ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::ToolTipRole) return explanation(r);
            if (role == Qt::AccessibleTextRole)
                return (row.included ? QStringLiteral("Importée : ")
                                     : QStringLiteral("Non importée : ")) +
                       explanation(r);
            break;
        case DateColumn:
            if (role == Qt::DisplayRole) return formatDate(l.date);
            break;
        case LabelColumn:
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return l.title;
            break;
        case AmountColumn:
            if (role == Qt::DisplayRole) return signedAmount(l);
            if (role == Qt::TextAlignmentRole)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            if (role == Qt::AccessibleTextRole)
                return (l.isIncome ? QStringLiteral("Crédit de ") : QStringLiteral("Débit de ")) +
                       formatMoney(l.amount);
            break;
        case CategoryColumn:
            if (role == Qt::DisplayRole || role == Qt::EditRole) return category(r);
            break;
        default:
            break;
    }
    return {};
}

// Accepts only the tick on the status column and the name on the category column. It returns true
// even when the value was already set, in which case the setters emit nothing.
bool ImportLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount()) return false;
    if (index.column() == StatusColumn && role == Qt::CheckStateRole) {
        // Anything other than `Qt::Checked`, a partial check included, unticks the line.
        setIncluded(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
        return true;
    }
    if (index.column() == CategoryColumn && role == Qt::EditRole) {
        const QString name = value.toString().trimmed();
        // A blank name is refused because an empty `chosenCategory` would mean the proposed
        // category.
        if (name.isEmpty()) return false;
        setCategory(index.row(), name);
        return true;
    }
    return false;
}

// Only the category column is editable, so the view's edit triggers open an editor nowhere else.
Qt::ItemFlags ImportLinesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == StatusColumn) f |= Qt::ItemIsUserCheckable;
    if (index.column() == CategoryColumn) f |= Qt::ItemIsEditable;
    return f;
}

QVariant ImportLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
            case StatusColumn:
                return QStringLiteral("Importer");
            case DateColumn:
                return QStringLiteral("Date");
            case LabelColumn:
                return QStringLiteral("Libellé");
            case AmountColumn:
                return QStringLiteral("Montant");
            case CategoryColumn:
                return QStringLiteral("Catégorie");
            default:
                return {};
        }
    }
    if (role == Qt::TextAlignmentRole && section == AmountColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

// `sign` is +1 when a line becomes ticked and -1 when it stops being so. Ticking an expense of
// 12.50 adds 1 to the count and 12.50 to the expenses; unticking takes both back. Callers must
// call it only on a real change, or the totals drift from the rows.
void ImportLinesModel::account(const Row& row, int sign) {
    includedCount_ += sign;
    if (row.line.isIncome)
        includedIncome_ += row.line.amount * sign;
    else
        includedExpense_ += row.line.amount * sign;
}

void ImportLinesModel::setIncluded(int row, bool included) {
    if (row < 0 || row >= rowCount()) return;
    Row& r = rows_[static_cast<size_t>(row)];
    if (r.included == included) return;
    r.included = included;
    account(r, included ? +1 : -1);
    const QModelIndex first = index(row, 0);
    const QModelIndex last = index(row, ColumnCount - 1);
    // The whole row is announced, not just the tick's cell, because the delegate draws the text of
    // an unticked line in another ink.
    emit dataChanged(first, last, {Qt::CheckStateRole, IncludedRole, Qt::AccessibleTextRole});
    emit inclusionChanged();
}

void ImportLinesModel::toggleIncluded(int row) {
    if (row < 0 || row >= rowCount()) return;
    setIncluded(row, !isIncluded(row));
}

// Updates the totals row by row but emits each signal once at the end, instead of once per line as
// repeated calls to `setIncluded` would.
void ImportLinesModel::setAllIncluded(bool included) {
    if (rows_.empty()) return;
    bool changed = false;
    for (Row& r : rows_) {
        if (r.included == included) continue;
        r.included = included;
        account(r, included ? +1 : -1);
        changed = true;
    }
    if (!changed) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1),
                     {Qt::CheckStateRole, IncludedRole, Qt::AccessibleTextRole});
    emit inclusionChanged();
}

void ImportLinesModel::setCategory(int row, const QString& category) {
    if (row < 0 || row >= rowCount()) return;
    Row& r = rows_[static_cast<size_t>(row)];
    // Going back to the proposed category erases the choice, so `choices` no longer reports it.
    const QString chosen = category == r.line.category ? QString() : category;
    if (r.chosenCategory == chosen) return;
    r.chosenCategory = chosen;
    const QModelIndex at = index(row, CategoryColumn);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

// Counts all lines of that status, ticked or not; the figures change only in `setLines`.
int ImportLinesModel::countWithStatus(LineStatus status) const {
    return statusCounts_[static_cast<size_t>(status)];
}

std::vector<LineChoice> ImportLinesModel::choices() const {
    std::vector<LineChoice> list;
    for (const Row& r : rows_) {
        const bool defaultTick = includedByDefault(r.line.status);
        const bool categoryChanged = !r.chosenCategory.isEmpty();
        // A category matters only on a ticked line. A line ticked by default is reported once
        // unticked or given another category; one unticked by default is reported once ticked, but
        // not when only its category was changed.
        if (r.included == defaultTick && !(r.included && categoryChanged)) continue;
        LineChoice choice;
        choice.statement = r.line.statement;
        choice.row = r.line.row;
        choice.include = r.included;
        // Left unset when the proposed category stands, and for a line that will not be imported.
        if (r.included && categoryChanged) choice.category = r.chosenCategory;
        list.push_back(std::move(choice));
    }
    return list;
}

}  // namespace mivelo
