// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the reply readers and arbitrary text to the amount and date readers.
// Besides crashes and sanitizer reports it checks a few properties that must hold for any input;
// a broken one aborts so that the fuzzer keeps the input.
#include "app/api/api_client.h"
#include "app/api/formatting.h"
#include "app/api/records.h"
#include "app/api/request_bodies.h"
#include "app/api/value_rules.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace mivelo;

namespace {

void check(bool condition, const char* what, const QString& input) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s for input «%s»\n", what, input.toUtf8().constData());
    std::abort();
}

const QDateTime& now() {
    static const QDateTime value(QDate(2026, 5, 14), QTime(9, 41, 7), Qt::LocalTime);
    return value;
}

// Every reader and writer that a loaded record goes through on its way to the screen or back.
void readRecords(const Json& map) {
    const Transaction t = Transaction::fromMap(map, now());
    check(t.transactionDate.isValid(), "transaction date valid",
          QString::fromStdString(map.dump(-1, ' ', false, Json::error_handler_t::replace)));
    (void)formatMoney(t.amount);
    (void)formatDate(t.transactionDate);
    (void)dateKey(t.transactionDate);
    (void)monthLabel(t.transactionDate);
    (void)transactionBody(t).dump();

    const BankAccount b = BankAccount::fromMap(map);
    (void)formatMoney(b.balance);
    (void)bankBody(b.name, b.bankName, b.balance, b.iban).dump();

    const RecurringTransaction r = RecurringTransaction::fromMap(map, now());
    check(r.nextRun.isValid(), "next run valid", QString());
    if (r.endDate) check(r.endDate->isValid(), "end date valid", QString());
    (void)recurringBody(r).dump();
    (void)shortMonth(r.nextRun);

    if (auto category = customCategoryFromEntry(map)) {
        check(!category->name.isEmpty() && category->name == category->name.trimmed(),
              "category name trimmed", category->name);
        check(!isBuiltInOrReservedCategory(category->name), "category not reserved",
              category->name);
    }
}

void readReply(const QByteArray& body, const QByteArray& contentType) {
    Json decoded;
    try {
        decoded = ApiClient::decode(body, contentType);
    } catch (const PlatformError&) {
        return;  // bytes invalid in the announced charset: the caller reports it
    }
    (void)ApiClient::error(400, decoded).displayText();
    const std::vector<Json> items = ApiClient::list(decoded);
    for (const Json& item : items) {
        check(item.is_object(), "list gives objects", QString());
        readRecords(item);
    }
    const Json map = ApiClient::map(decoded);
    check(map.is_object(), "map gives an object", QString());
    readRecords(map);
    readRecords(decoded);  // the readers also survive values that are not objects
    (void)customCategoriesFromList(items);
}

void readText(const QString& text) {
    if (const auto amount = parseAmount(text)) {
        const Money cents = *amount;
        // The money text reads back to the very same cents, with a decimal comma and no "-0,00".
        const QString money = formatMoney(cents);
        check(money.endsWith(QStringLiteral(" €")), "money ends with the euro sign", text);
        check(!money.contains(QLatin1Char('.')), "no decimal point in money", text);
        check(!money.startsWith(QStringLiteral("-0,00")), "a zero has no sign", text);
        QString digits = money;
        digits.chop(2);
        const auto back = parseAmount(digits);
        check(back && *back == cents, "money text round trip", text);
    }
    (void)parseDecimalInteger(text);

    if (const auto date = parseIsoDateTime(text)) {
        check(date->isValid(), "date valid", text);
        const QDate day = date->date();
        // The date key of a date reads back as the same calendar day.
        if (day.year() >= 1 && day.year() <= 999999) {
            const auto again = parseIsoDateTime(dateKey(*date));
            check(again && again->date() == day, "date key round trip", text);
        }
        (void)formatDate(*date);
        (void)monthLabel(*date);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A local zone with daylight saving, so that local readings meet gaps and offsets.
    setenv("TZ", "America/New_York", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QByteArray contentTypes[] = {
        "application/json",
        "application/json; charset=utf-8",
        "",
        "text/html",
        "application/json; charset=ISO-8859-1",
        "application/json; charset=\"utf-16\"",
        "text/plain; charset=windows-1252",
        "application/json; charset=no-such-charset",
    };
    if (size == 0) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    readReply(body, contentTypes[data[0] % (sizeof contentTypes / sizeof contentTypes[0])]);
    readText(QString::fromUtf8(body));
    return 0;
}
