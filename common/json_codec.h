#pragma once
// JSON records without exceptions.
//
// A record lists its members once, in declaration order:
//
//   struct heartbeatReply {
//       bool OK = false;
//       std::string Error;
//       static constexpr auto jsonFields() {
//           return std::tuple{json::field("ok", &heartbeatReply::OK),
//                             json::field("error", &heartbeatReply::Error)};
//       }
//   };
//
// Decoding binds members to fields: absent members and null keep the field's zero
// value, a member of the wrong JSON type fails the whole record, and unknown members
// are ignored unless the strict mode refuses them. Encoding writes records in
// declaration order and maps in byte order; fields marked `omitEmpty` are left out
// when they hold their zero value.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillmora::json {

using Value = nlohmann::json;             // parsed input (member order irrelevant)
using OrderedValue = nlohmann::ordered_json;  // output, in the order we insert

enum class Unknown { ignore, refuse };

template <class Record, class T>
struct Field {
    std::string_view key;
    T Record::*member;
    bool omitEmpty;
};

template <class Record, class T>
constexpr Field<Record, T> field(std::string_view key, T Record::*member) {
    return {key, member, false};
}

// A member that is left out of the encoded JSON while it holds its zero value.
template <class Record, class T>
constexpr Field<Record, T> omitEmpty(std::string_view key, T Record::*member) {
    return {key, member, true};
}

template <class T>
concept JsonRecord = requires { T::jsonFields(); };

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

std::string joinPath(const std::string& path, std::string_view key);
Error wrongType(const std::string& path);
Error unknownMember(const std::string& path);

template <class T>
std::optional<Error> decodeValue(const Value& in, T& out, Unknown unknown, const std::string& path);

template <class Record>
std::optional<Error> decodeRecord(const Value& in, Record& out, Unknown unknown,
                                  const std::string& path) {
    if (!in.is_object()) return wrongType(path);
    constexpr auto fields = Record::jsonFields();
    if (unknown == Unknown::refuse) {
        for (const auto& [key, _] : in.items()) {
            bool known = std::apply(
                [&](const auto&... f) { return ((f.key == key) || ...); }, fields);
            if (!known) return unknownMember(joinPath(path, key));
        }
    }
    std::optional<Error> failure;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& fieldSpec) {
                if (failure) return;
                auto it = in.find(fieldSpec.key);
                if (it == in.end()) return;
                failure = decodeValue(*it, out.*(fieldSpec.member), unknown,
                                      joinPath(path, fieldSpec.key));
            };
            (one(f), ...);
        },
        fields);
    return failure;
}

template <class T>
std::optional<Error> decodeValue(const Value& in, T& out, Unknown unknown, const std::string& path) {
    if constexpr (IsOptional<T>::value) {
        if (in.is_null()) {
            out.reset();
            return std::nullopt;
        }
        typename T::value_type inner{};
        if (auto e = decodeValue(in, inner, unknown, path)) return e;
        out = std::move(inner);
        return std::nullopt;
    } else {
        if (in.is_null()) return std::nullopt;  // null leaves the zero value
        if constexpr (std::is_same_v<T, Value>) {
            out = in;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!in.is_boolean()) return wrongType(path);
            out = in.get<bool>();
        } else if constexpr (isInteger<T>) {
            if (in.is_number_unsigned()) {
                auto v = in.get<std::uint64_t>();
                if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return wrongType(path);
                out = static_cast<T>(v);
            } else if (in.is_number_integer()) {
                auto v = in.get<std::int64_t>();
                if constexpr (std::is_unsigned_v<T>) {
                    if (v < 0) return wrongType(path);
                    if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return wrongType(path);
                } else {
                    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                        return wrongType(path);
                }
                out = static_cast<T>(v);
            } else {
                return wrongType(path);
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!in.is_number()) return wrongType(path);
            out = in.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!in.is_string()) return wrongType(path);
            out = in.get_ref<const std::string&>();
        } else if constexpr (IsVector<T>::value) {
            if (!in.is_array()) return wrongType(path);
            T items;
            items.reserve(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                typename T::value_type item{};
                if (auto e = decodeValue(in[i], item, unknown, path + "[" + std::to_string(i) + "]"))
                    return e;
                items.push_back(std::move(item));
            }
            out = std::move(items);
        } else if constexpr (IsStringMap<T>::value) {
            if (!in.is_object()) return wrongType(path);
            T entries;
            for (const auto& [key, value] : in.items()) {
                typename T::mapped_type item{};
                if (auto e = decodeValue(value, item, unknown, joinPath(path, key))) return e;
                entries.emplace(key, std::move(item));
            }
            out = std::move(entries);
        } else {
            static_assert(JsonRecord<T>, "type has no JSON form");
            T record{};
            if (auto e = decodeRecord(in, record, unknown, path)) return e;
            out = std::move(record);
        }
        return std::nullopt;
    }
}

template <class T>
bool isEmptyValue(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return !v.has_value();
    } else if constexpr (std::is_same_v<T, bool>) {
        return !v;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return v == T{};
    } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || IsStringMap<T>::value) {
        return v.empty();
    } else if constexpr (std::is_same_v<T, Value>) {
        return v.is_null();
    } else {
        return false;  // records are never "empty"
    }
}

template <class T>
OrderedValue encodeValue(const T& v);

template <class Record>
OrderedValue encodeRecord(const Record& r) {
    OrderedValue out = OrderedValue::object();
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& fieldSpec) {
                const auto& value = r.*(fieldSpec.member);
                if (fieldSpec.omitEmpty && isEmptyValue(value)) return;
                out[std::string(fieldSpec.key)] = encodeValue(value);
            };
            (one(f), ...);
        },
        Record::jsonFields());
    return out;
}

template <class T>
OrderedValue encodeValue(const T& v) {
    if constexpr (IsOptional<T>::value) {
        return v ? encodeValue(*v) : OrderedValue(nullptr);
    } else if constexpr (std::is_same_v<T, Value>) {
        return OrderedValue::parse(v.dump(-1, ' ', false, Value::error_handler_t::replace), nullptr,
                                   false);
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
                         std::is_same_v<T, std::string>) {
        return OrderedValue(v);
    } else if constexpr (IsVector<T>::value) {
        OrderedValue out = OrderedValue::array();
        for (const auto& item : v) out.push_back(encodeValue(item));
        return out;
    } else if constexpr (IsStringMap<T>::value) {
        OrderedValue out = OrderedValue::object();  // std::map iterates in byte order
        for (const auto& [key, value] : v) out[key] = encodeValue(value);
        return out;
    } else {
        static_assert(JsonRecord<T>, "type has no JSON form");
        return encodeRecord(v);
    }
}

Result<Value> parse(std::string_view text);
std::string dumpCompact(const OrderedValue& value);

}  // namespace detail

// Decodes one JSON text into T (a record, a map, a list or a scalar).
template <class T>
Result<T> decode(std::string_view text, Unknown unknown = Unknown::ignore) {
    auto parsed = detail::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    T out{};
    if (auto e = detail::decodeValue(*parsed, out, unknown, std::string())) return std::unexpected(*e);
    return out;
}

// Compact JSON text of a value: records in declaration order, maps in byte order.
// Invalid UTF-8 in a text is replaced by U+FFFD, so encoding cannot fail.
template <class T>
std::string encode(const T& value) {
    return detail::dumpCompact(detail::encodeValue(value));
}

}  // namespace quillmora::json
