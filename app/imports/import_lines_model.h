// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <array>
#include <vector>

namespace mivelo {

// The lines of a statement preview, one row each: whether the line will be imported (a tick on the
// status column; new lines ticked, the others not), its date, label, signed amount, the category it
// will take (editable in place) and its status, explained in words. Counts and sums of the ticked
// lines follow every change without a pass over the rows, so that ticking a line among 50,000
// costs nothing.
class ImportLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        StatusColumn,
        DateColumn,
        LabelColumn,
        AmountColumn,
        CategoryColumn,
        ColumnCount
    };
    enum Role {
        IsIncomeRole = Qt::UserRole + 1,  // bool
        IncludedRole,                     // bool
        LineStatusRole,                   // int (LineStatus)
        ExplanationRole,                  // the status in a sentence
        CategoryChoicesRole,              // QStringList offered by the category editor
    };

    explicit ImportLinesModel(QObject* parent = nullptr);

    // Replaces every row. Categories the person chose before for the same line (statement and row)
    // are kept when `keepChosenCategories`; the ticks start again from each line's status.
    void setLines(std::vector<PreviewLine> lines, bool keepChosenCategories = false);
    // The person's categories, offered by the editor of the category column.
    void setCategories(QStringList categories);
    // Titles of the planned lines a recurring match points at, by transaction id.
    void setMatchedTitles(QHash<QString, QString> titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const PreviewLine& line(int row) const { return rows_[static_cast<size_t>(row)].line; }
    bool isIncluded(int row) const { return rows_[static_cast<size_t>(row)].included; }
    // The category the line will take: the person's choice, else the proposed one.
    QString category(int row) const;
    QString explanation(int row) const;
    QStringList categoryChoices(int row) const;

    void setIncluded(int row, bool included);
    void toggleIncluded(int row);
    // Ticks (or unticks) every line.
    void setAllIncluded(bool included);
    void setCategory(int row, const QString& category);

    int includedCount() const { return includedCount_; }
    Money includedIncome() const { return includedIncome_; }
    Money includedExpense() const { return includedExpense_; }
    int countWithStatus(LineStatus status) const;

    // The lines whose tick or category departs from the default, for the import's body.
    std::vector<LineChoice> choices() const;

signals:
    // The ticked lines changed: their count or sums.
    void inclusionChanged();

private:
    struct Row {
        PreviewLine line;
        bool included = false;
        QString chosenCategory;  // empty: the proposed one
    };
    void account(const Row& row, int sign);
    static quint64 lineKey(int statement, int row);

    std::vector<Row> rows_;
    QStringList categories_;
    QHash<QString, QString> matchedTitles_;
    int includedCount_ = 0;
    Money includedIncome_;
    Money includedExpense_;
    std::array<int, 5> statusCounts_{};
};

}  // namespace mivelo
