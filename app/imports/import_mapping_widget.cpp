// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/imports/import_mapping_widget.h"

#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Fills a set of drop-downs from a file's columns and an optional proposed mapping, then reads
// them back as an ImportMapping. setColumns is the way in: it fills the column choices, the sample
// table and each choice in turn. mapping() is the way out and reads the drop-downs afresh at each
// call, so no second copy of the choices can go stale. A change by the person runs one shared
// handler, which marks the sample headers again and emits mappingChanged; filling_ mutes that
// handler while setColumns works. Until setColumns has run, the column choices are empty and
// mapping() gives -1 for them.
constexpr int kShownSamples = 4;
// How many header lines are offered from the start; setColumns adds an entry when a mapping names
// a later line.
constexpr int kOfferedHeaderLines = 30;

// One choice of a drop-down: `value` goes into the mapping as it stands, `label` is what the
// person reads. Both are UTF-8.
struct Entry {
    const char* value;
    const char* label;
};

// The forms French banks write, their example the last day of January.
constexpr Entry kDateFormats[] = {
    {"dd/MM/yyyy", "jj/mm/aaaa (31/01/2026)"}, {"dd/MM/yy", "jj/mm/aa (31/01/26)"},
    {"yyyy-MM-dd", "aaaa-mm-jj (2026-01-31)"}, {"dd-MM-yyyy", "jj-mm-aaaa (31-01-2026)"},
    {"dd.MM.yyyy", "jj.mm.aaaa (31.01.2026)"}, {"yyyyMMdd", "aaaammjj (20260131)"},
    {"MM/dd/yyyy", "mm/jj/aaaa (01/31/2026)"},
};
constexpr Entry kDelimiters[] = {
    {";", "Point-virgule ( ; )"},
    {",", "Virgule ( , )"},
    {"\t", "Tabulation"},
    {"|", "Barre verticale ( | )"},
};
constexpr Entry kDecimals[] = {
    {",", "Virgule (1 234,56)"},
    {".", "Point (1,234.56)"},
};

// The value is stored as the entry's data, where choose() looks it up and mapping() reads it back.
// The labels can therefore be reworded freely, while a changed value changes what is sent.
void fill(QComboBox* combo, const Entry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i)
        combo->addItem(QString::fromUtf8(entries[i].label), QString::fromUtf8(entries[i].value));
}

// The first column whose name holds one of the words, folded to lower case without accents.
std::optional<int> columnNamed(const std::vector<ImportColumn>& columns,
                               std::initializer_list<const char*> words) {
    // The columns form the outer loop, so the leftmost column that holds any of the words wins,
    // whatever the order of the words. Part of a name is enough: "Date de valeur" matches "date".
    for (size_t i = 0; i < columns.size(); ++i) {
        // Form D splits an accented letter into the letter and a combining mark, and the pattern
        // then drops the mark: "Débit (€)" becomes "debit ". Lower case has to come before the
        // removal, or capitals would be dropped too.
        static const QRegularExpression notPlain(QStringLiteral("[^a-z0-9 ]"));
        const QString name =
            columns[i].name.normalized(QString::NormalizationForm_D).toLower().remove(notPlain);
        for (const char* word : words)
            if (name.contains(QLatin1String(word))) return int(i);
    }
    return std::nullopt;
}

// A guess from the column names, for a file the server proposed nothing for.
ImportMapping guessedMapping(const std::vector<ImportColumn>& columns) {
    ImportMapping mapping;
    // Kept at 0 or more, so that the fallbacks below stay inside the file: with two columns `last`
    // is 1 and the amount falls back to column 1 instead of 2. With no columns each fallback is 0.
    const int last = qMax(0, int(columns.size()) - 1);
    mapping.dateColumn = columnNamed(columns, {"date"}).value_or(0);
    mapping.labelColumn = columnNamed(columns, {"libelle", "label", "intitule", "description"})
                              .value_or(qMin(1, last));
    const std::optional<int> amount = columnNamed(columns, {"montant", "amount"});
    const std::optional<int> debit = columnNamed(columns, {"debit"});
    const std::optional<int> credit = columnNamed(columns, {"credit"});
    // The pair counts only when both names are found and no single amount column is. "Date,
    // Libellé, Débit, Crédit" gives date 0, label 1, debit 2 and credit 3; with "Débit" alone the
    // amount falls back to the third column.
    if (!amount && debit && credit) {
        mapping.amountColumn.reset();
        mapping.debitColumn = debit;
        mapping.creditColumn = credit;
    } else {
        mapping.amountColumn = amount.value_or(qMin(2, last));
    }
    return mapping;
}

}  // namespace

// Builds the choices first and connects them last, so that filling the fixed lists sends no signal
// to the handler. The column choices stay empty here, as the columns are known only in setColumns.
ImportMappingWidget::ImportMappingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("importMapping"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* intro = new QLabel(
        QStringLiteral("Mivelo ne connaît pas la présentation de ce fichier. Indiquez les colonnes "
                       "de la date, du libellé et du montant : les premières valeurs de chaque "
                       "colonne sont montrées ci-dessous."),
        this);
    intro->setWordWrap(true);
    theme::setTextRole(intro, theme::TextRole::Secondary);
    layout->addWidget(intro);

    samples_ = new QTableWidget(this);
    samples_->setObjectName(QStringLiteral("columnSamples"));
    samples_->setAccessibleName(QStringLiteral("Premières valeurs des colonnes"));
    samples_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    samples_->setSelectionMode(QAbstractItemView::NoSelection);
    samples_->setFocusPolicy(Qt::NoFocus);
    samples_->verticalHeader()->setVisible(false);
    samples_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    samples_->horizontalHeader()->setHighlightSections(false);
    samples_->setShowGrid(false);
    samples_->horizontalHeader()->setStretchLastSection(true);
    samples_->setWordWrap(false);
    samples_->setStyleSheet(
        QStringLiteral("QTableWidget { background: #FFFFFF; border: 1px solid %1; border-radius: "
                       "12px; }"
                       "QTableWidget::item { padding: 0px 8px; }"
                       "QHeaderView::section { background: #FFFFFF; color: %2; border: none;"
                       " border-bottom: 1px solid %1; padding: 4px 8px; font-weight: 600; }")
            .arg(theme::cardBorder.name(), theme::onSurfaceVariant.name()));
    layout->addWidget(samples_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    dateColumn_ = columnChoice("dateColumnChoice", QStringLiteral("Colonne de la date"));
    dateFormat_ = new DropDown(this);
    dateFormat_->setObjectName(QStringLiteral("dateFormatChoice"));
    fill(dateFormat_, kDateFormats, std::size(kDateFormats));
    labelColumn_ = columnChoice("labelColumnChoice", QStringLiteral("Colonne du libellé"));
    grid->addWidget(form::labelled(QStringLiteral("Date"), dateColumn_, this), 0, 0);
    grid->addWidget(form::labelled(QStringLiteral("Forme des dates"), dateFormat_, this), 0, 1);
    grid->addWidget(form::labelled(QStringLiteral("Libellé"), labelColumn_, this), 1, 0);

    amountMode_ = new SegmentedButton(this);
    amountMode_->setObjectName(QStringLiteral("amountMode"));
    amountMode_->setAccessibleName(QStringLiteral("Montants"));
    amountMode_->addSegment(QStringLiteral("Une colonne de montant signé"));
    amountMode_->addSegment(QStringLiteral("Une colonne débit, une colonne crédit"));
    amountMode_->setCurrentIndex(0);
    amountMode_->setFocusPolicy(Qt::StrongFocus);
    grid->addWidget(form::labelled(QStringLiteral("Montants"), amountMode_, this), 2, 0, 1, 2);

    amountColumn_ = columnChoice("amountColumnChoice", QStringLiteral("Colonne du montant"));
    amountBox_ = form::labelled(QStringLiteral("Montant"), amountColumn_, this);
    debitColumn_ = columnChoice("debitColumnChoice", QStringLiteral("Colonne des débits"));
    creditColumn_ = columnChoice("creditColumnChoice", QStringLiteral("Colonne des crédits"));
    debitCreditBox_ = new QWidget(this);
    auto* pair = new QHBoxLayout(debitCreditBox_);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(16);
    pair->addWidget(form::labelled(QStringLiteral("Débits"), debitColumn_, debitCreditBox_));
    pair->addWidget(form::labelled(QStringLiteral("Crédits"), creditColumn_, debitCreditBox_));
    // Both boxes share row 3 of the grid, and showAmountMode shows one and hides the other.
    // Without that call they would lie on top of each other.
    grid->addWidget(amountBox_, 3, 0);
    grid->addWidget(debitCreditBox_, 3, 0, 1, 2);

    delimiter_ = new DropDown(this);
    delimiter_->setObjectName(QStringLiteral("delimiterChoice"));
    fill(delimiter_, kDelimiters, std::size(kDelimiters));
    decimal_ = new DropDown(this);
    decimal_->setObjectName(QStringLiteral("decimalChoice"));
    fill(decimal_, kDecimals, std::size(kDecimals));
    grid->addWidget(form::labelled(QStringLiteral("Séparateur des colonnes"), delimiter_, this), 4,
                    0);
    grid->addWidget(form::labelled(QStringLiteral("Séparateur décimal"), decimal_, this), 4, 1);

    headerRow_ = new DropDown(this);
    headerRow_->setObjectName(QStringLiteral("headerRowChoice"));
    // The text counts lines from 1 and the data from 0: "Ligne 1" stands for headerRow 0.
    for (int line = 0; line < kOfferedHeaderLines; ++line)
        headerRow_->addItem(QStringLiteral("Ligne %1").arg(line + 1), line);
    grid->addWidget(form::labelled(QStringLiteral("Ligne des noms de colonnes"), headerRow_, this),
                    5, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // Each call places the second widget right after the first, so the calls must follow the chain
    // from start to end. Whichever amount choices are hidden are skipped by the Tab key.
    setTabOrder(dateColumn_, dateFormat_);
    setTabOrder(dateFormat_, labelColumn_);
    setTabOrder(labelColumn_, amountMode_);
    setTabOrder(amountMode_, amountColumn_);
    setTabOrder(amountColumn_, debitColumn_);
    setTabOrder(debitColumn_, creditColumn_);
    setTabOrder(creditColumn_, delimiter_);
    setTabOrder(delimiter_, decimal_);
    setTabOrder(decimal_, headerRow_);

    // Shared by every choice. While filling_ is set it does nothing, since the drop-downs then
    // hold a mix of old and new values.
    const auto changed = [this] {
        if (filling_) return;
        markChosenColumns();
        emit mappingChanged();
    };
    for (QComboBox* combo : {delimiter_, decimal_, dateFormat_, headerRow_, dateColumn_,
                             labelColumn_, amountColumn_, debitColumn_, creditColumn_})
        connect(combo, &QComboBox::currentIndexChanged, this, changed);
    // The boxes are swapped even while filling_ is set, because only `changed` looks at that flag.
    connect(amountMode_, &SegmentedButton::currentIndexChanged, this, [this, changed] {
        showAmountMode();
        changed();
    });
    showAmountMode();
}

// The width is asked for 16 characters instead of the longest entry, so that a long sample value
// in an entry does not stretch the whole form.
QComboBox* ImportMappingWidget::columnChoice(const char* name, const QString& label) {
    auto* combo = new DropDown(this);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setAccessibleName(label);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(16);
    return combo;
}

QString ImportMappingWidget::columnEntry(int index, const ImportColumn& column) {
    QString entry = QStringLiteral("Colonne %1").arg(index + 1);
    if (!column.name.trimmed().isEmpty()) entry += QStringLiteral(" · ") + column.name.trimmed();
    QStringList shown;
    // Takes the first two samples that are not blank. Index 0 without a name and with the samples
    // "", "31/01/2026" gives "Colonne 1 (31/01/2026)"; with no usable sample the brackets are left
    // out.
    for (const QString& sample : column.samples) {
        if (sample.trimmed().isEmpty()) continue;
        shown.append(sample.trimmed());
        if (shown.size() == 2) break;
    }
    if (!shown.isEmpty()) entry += QStringLiteral(" (%1)").arg(shown.join(QStringLiteral(" ; ")));
    return entry;
}

void ImportMappingWidget::fillColumnChoices() {
    for (QComboBox* combo :
         {dateColumn_, labelColumn_, amountColumn_, debitColumn_, creditColumn_}) {
        // Adding to an emptied combo makes its first entry current and sends currentIndexChanged,
        // which is why the caller sets filling_ beforehand. The entry's data is the column's
        // position counted from 0.
        combo->clear();
        for (size_t i = 0; i < columns_.size(); ++i)
            combo->addItem(columnEntry(int(i), columns_[i]), int(i));
    }
}

void ImportMappingWidget::choose(QComboBox* combo, const QVariant& value) {
    int at = combo->findData(value);
    // Only text is added when it is missing. A number that is not found leaves the choice alone:
    // column 7 of a four-column file keeps the current entry. An added text stays in the list, so
    // a later call finds it and does not add it twice.
    if (at < 0 && value.typeId() == QMetaType::QString) {
        // A form the list does not offer stays as the server gave it.
        combo->addItem(value.toString(), value);
        at = combo->count() - 1;
    }
    if (at >= 0) combo->setCurrentIndex(at);
}

void ImportMappingWidget::setColumns(std::vector<ImportColumn> columns,
                                     const std::optional<ImportMapping>& mapping) {
    // Stays set until all the choices agree with the new columns. Otherwise each step below would
    // mark headers from a half-set mapping and emit mappingChanged.
    filling_ = true;
    columns_ = std::move(columns);
    fillColumnChoices();

    samples_->clear();
    samples_->setColumnCount(int(columns_.size()));
    // As many rows as the longest sample list, at most four: columns with 2, 6 and 3 samples give
    // 4 rows, and the shorter ones leave their last cells empty.
    int rows = 0;
    for (const ImportColumn& column : columns_)
        rows = qMax(rows, qMin(kShownSamples, int(column.samples.size())));
    samples_->setRowCount(rows);
    for (size_t c = 0; c < columns_.size(); ++c) {
        for (int r = 0; r < rows && r < columns_[c].samples.size(); ++r)
            samples_->setItem(r, int(c), new QTableWidgetItem(columns_[c].samples[r]));
    }
    samples_->resizeColumnsToContents();
    // The table is made just tall enough for its rows. With a header of 28, four rows of 30 and a
    // frame of 1, that is 28 + 120 + 2 + 2 = 152, and 12 more when the horizontal scroll bar
    // shows.
    const int height = samples_->horizontalHeader()->sizeHint().height() +
                       rows * samples_->verticalHeader()->defaultSectionSize() +
                       2 * samples_->frameWidth() + 2 +
                       (samples_->horizontalScrollBar()->isVisible() ? 12 : 0);
    samples_->setFixedHeight(qMax(height, 80));

    // The guess is worked out even when a mapping is given, as value_or evaluates its argument
    // first; guessedMapping changes nothing, so this costs only a little time.
    const ImportMapping m = mapping.value_or(guessedMapping(columns_));
    choose(delimiter_, m.delimiter);
    choose(decimal_, m.decimal);
    choose(dateFormat_, m.dateFormat);
    // choose() does not add missing numbers, so a line past the offered ones gets its entry here:
    // headerRow 34 is added as "Ligne 35".
    if (headerRow_->findData(m.headerRow) < 0)
        headerRow_->addItem(QStringLiteral("Ligne %1").arg(m.headerRow + 1), m.headerRow);
    choose(headerRow_, m.headerRow);
    choose(dateColumn_, m.dateColumn);
    choose(labelColumn_, m.labelColumn);
    amountMode_->setCurrentIndex(m.hasTwoAmountColumns() ? 1 : 0);
    // Amount columns the mapping leaves out keep the first entry, which fillColumnChoices made
    // current.
    if (m.amountColumn) choose(amountColumn_, *m.amountColumn);
    if (m.debitColumn) choose(debitColumn_, *m.debitColumn);
    if (m.creditColumn) choose(creditColumn_, *m.creditColumn);
    // Called directly, so that the right box shows even if the mode was already the wanted one and
    // no change was signalled.
    showAmountMode();
    filling_ = false;
    // Needs the complete choices, and puts back the headers that samples_->clear() removed.
    // mappingChanged is not emitted: it reports later changes, not this filling.
    markChosenColumns();
}

void ImportMappingWidget::showAmountMode() {
    const bool two = amountMode_->currentIndex() == 1;
    amountBox_->setVisible(!two);
    debitCreditBox_->setVisible(two);
}

void ImportMappingWidget::markChosenColumns() {
    // The header of the samples says which column is read as what.
    const ImportMapping m = mapping();
    for (size_t c = 0; c < columns_.size(); ++c) {
        const int i = int(c);
        QString role;
        // The first match wins, so a column chosen both as date and as label is shown as the date.
        // mapping() leaves amountColumn empty in the two-column mode, which is what the debit and
        // credit branches test.
        if (i == m.dateColumn)
            role = QStringLiteral("date");
        else if (i == m.labelColumn)
            role = QStringLiteral("libellé");
        else if (m.amountColumn && i == *m.amountColumn)
            role = QStringLiteral("montant");
        else if (!m.amountColumn && m.debitColumn && i == *m.debitColumn)
            role = QStringLiteral("débits");
        else if (!m.amountColumn && m.creditColumn && i == *m.creditColumn)
            role = QStringLiteral("crédits");
        QString name = columns_[c].name.trimmed();
        if (name.isEmpty()) name = QStringLiteral("Colonne %1").arg(i + 1);
        // A column read says so with a tick, its use in the tooltip; the others stay grey.
        auto* header = new QTableWidgetItem(role.isEmpty() ? name : QStringLiteral("✓ ") + name);
        header->setForeground(role.isEmpty() ? theme::outline : theme::primary);
        header->setToolTip(role.isEmpty() ? QStringLiteral("Colonne non lue")
                                          : QStringLiteral("Lue comme %1").arg(role));
        // The table takes the new item over and deletes the one it replaces, so a fresh item can
        // be made at each change.
        samples_->setHorizontalHeaderItem(i, header);
    }
    // The tick makes a header wider, so the widths are measured again.
    samples_->resizeColumnsToContents();
}

ImportMapping ImportMappingWidget::mapping() const {
    ImportMapping m;
    m.delimiter = delimiter_->currentData().toString();
    m.decimal = decimal_->currentData().toString();
    m.dateFormat = dateFormat_->currentData().toString();
    m.headerRow = headerRow_->currentData().toInt();
    // An empty combo is tested for explicitly: its currentData() is invalid and would turn into 0,
    // which names the first column. -1 cannot be mistaken for a column.
    m.dateColumn = dateColumn_->currentIndex() >= 0 ? dateColumn_->currentData().toInt() : -1;
    m.labelColumn = labelColumn_->currentIndex() >= 0 ? labelColumn_->currentData().toInt() : -1;
    // Only the choices of the visible mode are read. The hidden ones keep their values, so
    // switching the mode back and forth loses nothing.
    if (amountMode_->currentIndex() == 1) {
        m.amountColumn.reset();
        if (debitColumn_->currentIndex() >= 0) m.debitColumn = debitColumn_->currentData().toInt();
        if (creditColumn_->currentIndex() >= 0)
            m.creditColumn = creditColumn_->currentData().toInt();
    } else {
        m.amountColumn =
            amountColumn_->currentIndex() >= 0 ? amountColumn_->currentData().toInt() : -1;
    }
    return m;
}

}  // namespace mivelo
