// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/imports/import_records.h"

#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QTableWidget;

namespace mivelo {

class SegmentedButton;

// The mapping step of an unknown CSV file: the file's columns with a few of their values, and the
// choices that read them: which column holds the date, the label and the amount (one signed
// column, or a debit column and a credit column), the separator of the columns and of the
// decimals, the form of the dates and the line of the column names.
class ImportMappingWidget : public QWidget {
    Q_OBJECT
public:
    explicit ImportMappingWidget(QWidget* parent = nullptr);

    // Shows the columns and sets every choice from `mapping`, or from a plain guess without one.
    void setColumns(std::vector<ImportColumn> columns, const std::optional<ImportMapping>& mapping);
    // The choices as a mapping for the server.
    ImportMapping mapping() const;

    // The entries of the column choices: « Colonne 2 · Libellé (CARTE 12/01 ; PRLV SEPA) ».
    static QString columnEntry(int index, const ImportColumn& column);

signals:
    void mappingChanged();

private:
    QComboBox* columnChoice(const char* name, const QString& label);
    void fillColumnChoices();
    void showAmountMode();
    void markChosenColumns();
    static void choose(QComboBox* combo, const QVariant& value);

    std::vector<ImportColumn> columns_;
    QTableWidget* samples_;
    QComboBox* delimiter_;
    QComboBox* decimal_;
    QComboBox* dateFormat_;
    QComboBox* headerRow_;
    QComboBox* dateColumn_;
    QComboBox* labelColumn_;
    SegmentedButton* amountMode_;
    QWidget* amountBox_;
    QWidget* debitCreditBox_;
    QComboBox* amountColumn_;
    QComboBox* debitColumn_;
    QComboBox* creditColumn_;
    bool filling_ = false;
};

}  // namespace mivelo
