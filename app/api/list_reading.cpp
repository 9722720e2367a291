#include "app/api/list_reading.h"

#include "app/api/value_rules.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mivelo {

namespace {

namespace dom = simdjson::dom;

// Replies are two or three levels deep; anything deeper is left to the general path, which
// refuses what is nested too deep to copy safely.
constexpr size_t kFastDepth = 64;

// The value as the general parser would have built it: a non-negative integer is unsigned there.
Json toJson(dom::element value) {
    switch (value.type()) {
    case dom::element_type::ARRAY: {
        Json array = Json::array();
        for (dom::element item : dom::array(value)) array.push_back(toJson(item));
        return array;
    }
    case dom::element_type::OBJECT: {
        Json object = Json::object();
        // A repeated key keeps its last value, as in the general parser.
        for (dom::key_value_pair field : dom::object(value)) object[std::string(field.key)] = toJson(field.value);
        return object;
    }
    case dom::element_type::INT64: {
        const int64_t number = int64_t(value);
        return number >= 0 ? Json(static_cast<uint64_t>(number)) : Json(number);
    }
    case dom::element_type::UINT64:
        return Json(uint64_t(value));
    case dom::element_type::DOUBLE:
        return Json(double(value));
    case dom::element_type::STRING:
        return Json(std::string(std::string_view(value)));
    case dom::element_type::BOOL:
        return Json(bool(value));
    case dom::element_type::NULL_VALUE:
        break;
    }
    return Json(nullptr);
}

// The last value under the key, as a lookup in the general parser's object finds it.
bool lastMember(dom::object object, std::string_view key, dom::element& found) {
    bool any = false;
    for (dom::key_value_pair field : object) {
        if (field.key == key) {
            found = field.value;
            any = true;
        }
    }
    return any;
}

// A parser and its buffers are kept per thread between replies: with a fresh one, a long reply
// spends far longer getting fresh pages for the buffers from the system than parsing. A pool
// thread ends after a while idle, and takes its parser with it.
struct KeptParser {
    dom::parser parser;
    bool inUse = false;
};

// One per thread, whatever the rows are read into.
KeptParser& keptParser() {
    thread_local KeptParser kept;
    return kept;
}

// Calls `expect(count)` with the number of rows, then `row` with each object of the list, in
// order; false, having called neither, when the fast parser refuses the body.
template <typename Expect, typename Row>
bool forEachListObject(const QByteArray& body, Expect&& expect, Row&& row) {
    KeptParser& kept = keptParser();
    dom::parser fresh;  // only for a reading nested in another on the same thread
    dom::parser& parser = kept.inUse ? fresh : kept.parser;
    const size_t size = static_cast<size_t>(body.size());
    if (parser.max_depth() != kFastDepth || parser.capacity() < size) {
        if (parser.allocate(std::max(size, parser.capacity()), kFastDepth) != simdjson::SUCCESS) return false;
    }
    const bool wasInUse = kept.inUse;
    kept.inUse = true;
    struct Release {
        KeptParser& kept;
        bool wasInUse;
        ~Release() { kept.inUse = wasInUse; }
    } release{kept, wasInUse};

    dom::element root;
    if (parser.parse(body.constData(), size).get(root) != simdjson::SUCCESS) return false;

    // The same unwrapping as ApiClient::list.
    dom::element taken = root;
    if (root.type() == dom::element_type::OBJECT) {
        const dom::object object(root);
        bool found = false;
        for (const char* key : {"data", "items", "results", "rows", "banks", "transactions", "recurring"}) {
            dom::element value;
            if (lastMember(object, key, value) && !value.is_null()) {
                taken = value;
                found = true;
                break;
            }
        }
        if (!found && !lastMember(object, "categories", taken)) return true;  // no list: no rows
    }
    if (taken.type() != dom::element_type::ARRAY) return true;
    const dom::array rows(taken);
    expect(rows.size());
    for (dom::element item : rows)
        if (item.type() == dom::element_type::OBJECT) row(item);
    return true;
}

// --- Transactions straight from the parsed text. ---------------------------------------------------
// Each reading below gives what the rule of the same name in value_rules gives for the value the
// general parser builds from the same text.

bool isNull(dom::element value) { return value.type() == dom::element_type::NULL_VALUE; }

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// jsonTextForm of the value.
QString textForm(dom::element value) {
    switch (value.type()) {
    case dom::element_type::STRING:
        return fromUtf8(std::string_view(value));
    case dom::element_type::INT64:
        return QString::number(int64_t(value));
    case dom::element_type::UINT64:
        return QString::number(uint64_t(value));
    case dom::element_type::DOUBLE:
        return shortestDoubleText(double(value));
    case dom::element_type::BOOL:
        return bool(value) ? QStringLiteral("true") : QStringLiteral("false");
    case dom::element_type::NULL_VALUE:
        return QStringLiteral("null");
    default:
        return jsonTextForm(toJson(value));
    }
}

bool isOneTrueYes(const QString& text) {
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

// amountValue
double amountOf(dom::element value) {
    switch (value.type()) {
    case dom::element_type::NULL_VALUE:
        return 0;
    case dom::element_type::INT64:
        return static_cast<double>(int64_t(value));
    case dom::element_type::UINT64:
        return static_cast<double>(uint64_t(value));
    case dom::element_type::DOUBLE:
        return double(value);
    default: {
        QString text = textForm(value);
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return parseDecimalText(text).value_or(0.0);
    }
    }
}

// toBool
bool flagOf(dom::element value) {
    if (value.type() == dom::element_type::BOOL) return bool(value);
    if (isNull(value)) return false;
    return isOneTrueYes(textForm(value).toLower());
}

// transferFlag
bool transferFlagOf(dom::element value) {
    if (value.type() == dom::element_type::BOOL) return bool(value);
    if (isNull(value)) return false;
    return textForm(value) == QLatin1String("1");
}

// The texts read so far, one QString per distinct text, so that the lines share them. The views
// point into the parser's copy of the reply, which outlives the reading.
class SharedTexts {
public:
    // jsonTextForm of the value, shared with every earlier equal string. `slot` names the field:
    // a field most often repeats its value of the line before (the user, the account), which is
    // checked before the table.
    QString textForm(dom::element value, size_t slot) {
        if (value.type() != dom::element_type::STRING) return mivelo::textForm(value);
        const std::string_view text(value);
        Last& last = last_[slot];
        if (last.text.data() && last.text == text) return last.read;
        QString read;
        if (const auto it = texts_.find(text); it != texts_.end()) {
            read = it->second;
            last = Last{it->first, read};
        } else {
            read = fromUtf8(text);
            // Bounded: values that never repeat would only make the table grow.
            if (texts_.size() < kMaxTexts) {
                texts_.emplace(text, read);
                last = Last{text, read};
            }
        }
        return read;
    }

    static constexpr size_t kSlots = 16;  // at least one per field

private:
    static constexpr size_t kMaxTexts = 4096;
    // The views point into the parser's copy of the reply, which outlives the reading.
    struct Last {
        std::string_view text;
        QString read;
    };
    std::array<Last, kSlots> last_{};
    std::unordered_map<std::string_view, QString> texts_;
};

// dateValue, each distinct text read once: a history has a few thousand distinct days.
class Dates {
public:
    std::optional<QDateTime> dateOf(dom::element value) {
        if (isNull(value)) return std::nullopt;
        if (value.type() != dom::element_type::STRING) return parseIsoDateTime(textForm(value));
        const std::string_view text(value);
        if (const auto it = dates_.find(text); it != dates_.end()) return it->second;
        std::optional<QDateTime> read = parse(text);
        if (dates_.size() < kMaxDates) dates_.emplace(text, read);
        return read;
    }

private:
    static constexpr size_t kMaxDates = 8192;

    static std::optional<QDateTime> parse(std::string_view text) {
        // Short ASCII texts, which every date is, need no QString.
        std::array<char16_t, 48> wide;
        if (text.size() > wide.size() ||
            std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return parseIsoDateTime(fromUtf8(text));
        std::copy(text.begin(), text.end(), wide.begin());
        return parseIsoDateTime(QStringView(wide.data(), static_cast<qsizetype>(text.size())));
    }

    std::unordered_map<std::string_view, std::optional<QDateTime>> dates_;
};

enum Field {
    kId,
    kUserId,
    kTitle,
    kCategoryName,
    kCategory,
    kCategoryId,
    kAmount,
    kIsIncome,
    kTransactionDate,
    kRecurringId,
    kBankAccountId,
    kBankId,
    kIsTransfer,
    kTransferId,
    kFieldCount
};
static_assert(kFieldCount <= SharedTexts::kSlots);

// The field a key names, kFieldCount for any other key. Called for every key of every line, so
// the length picks the candidates and each is compared with a fixed-size comparison.
Field fieldOf(std::string_view key) {
    const char* k = key.data();
    switch (key.size()) {
    case 2:
        return std::memcmp(k, "id", 2) == 0 ? kId : kFieldCount;
    case 5:
        return std::memcmp(k, "title", 5) == 0 ? kTitle : kFieldCount;
    case 6:
        return std::memcmp(k, "amount", 6) == 0 ? kAmount : kFieldCount;
    case 7:
        if (std::memcmp(k, "user_id", 7) == 0) return kUserId;
        return std::memcmp(k, "bank_id", 7) == 0 ? kBankId : kFieldCount;
    case 8:
        return std::memcmp(k, "category", 8) == 0 ? kCategory : kFieldCount;
    case 9:
        return std::memcmp(k, "is_income", 9) == 0 ? kIsIncome : kFieldCount;
    case 11:
        if (std::memcmp(k, "category_id", 11) == 0) return kCategoryId;
        if (std::memcmp(k, "is_transfer", 11) == 0) return kIsTransfer;
        return std::memcmp(k, "transfer_id", 11) == 0 ? kTransferId : kFieldCount;
    case 12:
        return std::memcmp(k, "recurring_id", 12) == 0 ? kRecurringId : kFieldCount;
    case 13:
        return std::memcmp(k, "category_name", 13) == 0 ? kCategoryName : kFieldCount;
    case 15:
        return std::memcmp(k, "bank_account_id", 15) == 0 ? kBankAccountId : kFieldCount;
    case 16:
        return std::memcmp(k, "transaction_date", 16) == 0 ? kTransactionDate : kFieldCount;
    default:
        return kFieldCount;
    }
}

// The lines of one reply, as transactionFromListRow and Transaction::fromMap read them.
class TransactionRows {
public:
    TransactionRows(const QHash<QString, QString>& categoryNamesById, const QDateTime& loadedAt)
        : namesById_(categoryNamesById), loadedAt_(loadedAt) {}

    // Appends the line to `lines`.
    void read(dom::object row, std::vector<Transaction>& lines) {
        // The last value of each key counts; a missing key reads as null.
        std::array<dom::element, kFieldCount> values;
        std::array<bool, kFieldCount> present{};
        for (dom::key_value_pair field : row) {
            const Field f = fieldOf(field.key);
            if (f == kFieldCount) continue;
            values[f] = field.value;
            present[f] = true;
        }
        const auto given = [&](Field f) { return present[f] && !isNull(values[f]); };
        const auto identifier = [&](Field f) -> std::optional<QString> {
            if (!given(f)) return std::nullopt;
            return textForm(values[f]);
        };
        const auto sharedIdentifier = [&](Field f) -> std::optional<QString> {
            if (!given(f)) return std::nullopt;
            return texts_.textForm(values[f], f);
        };
        const auto either = [&](Field f, Field fallback) { return given(f) ? f : fallback; };

        // A blank category name is taken from the category table by the category id.
        QString category;
        const QString name = given(kCategoryName) ? texts_.textForm(values[kCategoryName], kCategoryName) : QString();
        const bool blank = !given(kCategoryName) ||
                           std::all_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); });
        if (blank && given(kCategoryId)) {
            category = namesById_.value(texts_.textForm(values[kCategoryId], kCategoryId), fallback_);
        } else if (given(kCategoryName)) {
            category = name;
        } else if (given(kCategory)) {
            category = texts_.textForm(values[kCategory], kCategory);
        } else {
            category = fallback_;
        }

        const Field bankField = either(kBankAccountId, kBankId);
        lines.emplace_back(identifier(kId),
                           sharedIdentifier(kUserId),
                           given(kTitle) ? textForm(values[kTitle]) : QString(),
                           std::move(category),
                           sharedIdentifier(kCategoryId),
                           present[kAmount] ? amountOf(values[kAmount]) : 0.0,
                           present[kIsIncome] && flagOf(values[kIsIncome]),
                           (present[kTransactionDate] ? dates_.dateOf(values[kTransactionDate]) : std::nullopt)
                               .value_or(loadedAt_),
                           sharedIdentifier(kRecurringId),
                           sharedIdentifier(bankField),
                           present[kIsTransfer] && transferFlagOf(values[kIsTransfer]),
                           identifier(kTransferId));
    }

private:
    const QHash<QString, QString>& namesById_;
    const QDateTime& loadedAt_;
    const QString fallback_ = fallbackCategory.toString();
    SharedTexts texts_;
    Dates dates_;
};

}  // namespace

bool readListRowsFast(const QByteArray& body, const std::function<void(Json& row)>& row) {
    if (const auto* reader = row.target<TransactionListReader>()) return reader->readFast(body);
    return forEachListObject(
        body, [](size_t) {},
        [&row](dom::element item) {
            Json converted = toJson(item);
            row(converted);
        });
}

Transaction transactionFromListRow(Json& row, const QHash<QString, QString>& categoryNamesById, const QDateTime& loadedAt) {
    const auto name = row.find("category_name");
    const bool blank = name == row.end() || name->is_null() || jsonTextForm(*name).trimmed().isEmpty();
    const auto id = row.find("category_id");
    if (blank && id != row.end() && !id->is_null()) {
        const QString known = categoryNamesById.value(jsonTextForm(*id), QStringLiteral("Autre"));
        row["category_name"] = known.toStdString();
    }
    return Transaction::fromMap(row, loadedAt);
}

struct TransactionListReader::Shared {
    QHash<QString, QString> categoryNamesById;
    QDateTime loadedAt;
    std::vector<Transaction> transactions;
};

TransactionListReader::TransactionListReader(QHash<QString, QString> categoryNamesById, QDateTime loadedAt)
    : shared_(std::make_shared<Shared>(Shared{std::move(categoryNamesById), std::move(loadedAt), {}})) {}

void TransactionListReader::operator()(Json& row) const {
    shared_->transactions.push_back(transactionFromListRow(row, shared_->categoryNamesById, shared_->loadedAt));
}

bool TransactionListReader::readFast(const QByteArray& body) const {
    Shared& shared = *shared_;
    TransactionRows rows(shared.categoryNamesById, shared.loadedAt);
    return forEachListObject(
        body, [&shared](size_t count) { shared.transactions.reserve(shared.transactions.size() + count); },
        [&](dom::element row) { rows.read(dom::object(row), shared.transactions); });
}

std::vector<Transaction>& TransactionListReader::transactions() const { return shared_->transactions; }

}  // namespace mivelo
