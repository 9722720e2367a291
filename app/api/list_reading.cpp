#include "app/api/list_reading.h"

#include <simdjson.h>

#include <string>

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

}  // namespace

bool readListRowsFast(const QByteArray& body, const std::function<void(Json& row)>& row) {
    dom::parser parser;
    if (parser.allocate(static_cast<size_t>(body.size()), kFastDepth) != simdjson::SUCCESS) return false;
    dom::element root;
    if (parser.parse(body.constData(), static_cast<size_t>(body.size())).get(root) != simdjson::SUCCESS) return false;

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
    for (dom::element item : dom::array(taken)) {
        if (item.type() != dom::element_type::OBJECT) continue;
        Json converted = toJson(item);
        row(converted);
    }
    return true;
}

}  // namespace mivelo
