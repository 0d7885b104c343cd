// SPDX-License-Identifier: Apache-2.0
#pragma once
// Typed decoding of JSON into C++ values, with the error texts pages and manifests see:
// "missing field `x`", "duplicate field `x`", "invalid type: string \"a\", expected a boolean",
// "invalid value: integer `-1`, expected u32". Object keys keep their order (ordered_json), and a
// document parsed here remembers which keys its text gave twice, since the value keeps only one.
//
// A type becomes decodable by a static member `static Result<T> from_json(const json::Node&)`
// or by specialising `json::Decoder<T>`; struct fields are read with `json::Fields`.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/result.hpp"

namespace orm::json {

// The deepest nesting of arrays and objects a text may have. Every JSON text from outside
// (request bodies, posted messages, payloads, manifests) is parsed here, so no value deeper than
// this is ever built and the recursive walks over values (copy, dump, comparison) stay within a
// few hundred frames. Real pages send a handful of levels; 512 is also what browsers' structured
// clone and most JSON readers allow. A deeper text fails like any malformed one.
inline constexpr std::size_t max_depth = 512;
inline constexpr std::size_t unlimited_values = static_cast<std::size_t>(-1);

// Keys that a document's text repeated, per object (keyed by the object's storage address).
struct RepeatedKeys {
    std::map<const Value::object_t*, std::vector<std::string>> by_object;
};

// A value together with what its document knows about repeated keys inside it.
class Node {
  public:
    // A node over a value built in memory (no repeated keys are known).
    explicit Node(const Value& value) : value_(&value) {}
    Node(const Value& value, const RepeatedKeys* repeated) : value_(&value), repeated_(repeated) {}

    const Value& value() const { return *value_; }
    // The member under `key`, or nullopt when this is not an object or has no such key.
    std::optional<Node> member(std::string_view key) const;
    // The element at `index` of an array; the index must be in range.
    Node element(std::size_t index) const { return Node((*value_)[index], repeated_); }
    // A node for `inner`, which must be a value inside this one.
    Node inner(const Value& inner) const { return Node(inner, repeated_); }
    // True when this is an object whose text gave `key` more than once.
    bool repeats(std::string_view key) const;

  private:
    const Value* value_;
    const RepeatedKeys* repeated_ = nullptr;
};

// A parsed JSON text. Move-only, and moving keeps every Node taken from it valid.
class Document {
  public:
    // Fails with the reader's message ("parse error at line 1, column 2: ..."), also for a text
    // nested deeper than max_depth.
    static Result<Document> parse(std::string_view text);

    // Like parse, but the value of the root object's member `key` is only checked, not built: it
    // reads as null, and `member_text` gets its text (of the last one, when the key repeats),
    // for whoever needs the value later. Large payloads a reader may never look at cost no
    // allocations this way. The member is a text of its own as far as max_depth goes, so a
    // payload nests as deep in a message as it may on its own.
    // Beyond `max_values` values built outside the member (the member's own placeholder
    // counted), it fails with "more than N values besides `key`": an outside text cannot
    // make the reader build many times its size where only a few members are read.
    static Result<Document> parse_deferring(std::string_view text, std::string_view key,
                                            std::optional<std::string_view>& member_text,
                                            std::size_t max_values = unlimited_values);

    const Value& value() const { return state_->value; }
    Node root() const { return Node(state_->value, &state_->repeated); }

  private:
    struct State {
        Value value;
        RepeatedKeys repeated;
    };
    explicit Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
    template <class B>
    static Result<Document> build(B& builder, std::string_view text);
    std::unique_ptr<State> state_;
};

// Error texts, for decoders written by hand.
std::string describe(const Value& value);  // "string \"a\"", "integer `5`", "map", "null", ...
std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view given, std::span<const std::string_view> expected);

template <class T>
struct Decoder;

template <class T>
concept HasFromJson = requires(const Node& node) {
    { T::from_json(node) } -> std::same_as<Result<T>>;
};

template <class T>
Result<T> decode(const Node& node) {
    if constexpr (HasFromJson<T>) {
        return T::from_json(node);
    } else {
        return Decoder<T>::decode(node);
    }
}

template <class T>
Result<T> decode(const Value& value) {
    return decode<T>(Node(value));
}

// One of a fixed set of strings, each standing for a value of E.
template <class E>
Result<E> decode_variant(const Node& node,
                         std::initializer_list<std::pair<std::string_view, E>> variants) {
    if (!node.value().is_string()) return fail(invalid_type(node.value(), "a string"));
    const auto& text = node.value().template get_ref<const std::string&>();
    std::vector<std::string_view> names;
    for (const auto& [name, value] : variants) {
        if (name == text) return value;
        names.push_back(name);
    }
    return fail(unknown_variant(text, names));
}

using Aliases = std::initializer_list<std::string_view>;

// Reads the fields of one JSON object by name. Unknown keys are ignored. A field given twice,
// or under its name and an alias, is a "duplicate field" named by its main name.
class Fields {
  public:
    // Fails with "invalid type: ..., expected {expected}" (say "struct PlatformEntry") unless
    // the node is an object.
    static Result<Fields> of(const Node& node, std::string_view expected);

    // The node under the name or one alias; nullopt when absent.
    Result<std::optional<Node>> find(std::string_view name, Aliases aliases = {}) const;

    template <class T>
    Result<T> required(std::string_view name, Aliases aliases = {}) const {
        ORM_TRY(auto found, find(name, aliases));
        if (!found) return fail(missing_field(name));
        return decode<T>(*found);
    }

    // Absent and null both give nullopt.
    template <class T>
    Result<std::optional<T>> optional(std::string_view name, Aliases aliases = {}) const {
        ORM_TRY(auto found, find(name, aliases));
        if (!found) return std::optional<T>{};
        return decode<std::optional<T>>(*found);
    }

    // Absent gives `fallback`; a present value, null included, must decode as T.
    template <class T>
    Result<T> or_default(std::string_view name, T fallback, Aliases aliases = {}) const {
        ORM_TRY(auto found, find(name, aliases));
        if (!found) return fallback;
        return decode<T>(*found);
    }

    const Node& node() const { return node_; }

  private:
    explicit Fields(const Node& node) : node_(node) {}
    Node node_;
};

// A copy of the value; bounded by max_depth, but readers that only pass a value on take a Node.
template <>
struct Decoder<Value> {
    static Result<Value> decode(const Node& node) { return node.value(); }
};

// The value where it is, in the document that must outlive the node.
template <>
struct Decoder<Node> {
    static Result<Node> decode(const Node& node) { return node; }
};

template <>
struct Decoder<bool> {
    static Result<bool> decode(const Node& node) {
        if (!node.value().is_boolean()) return fail(invalid_type(node.value(), "a boolean"));
        return node.value().get<bool>();
    }
};

template <>
struct Decoder<std::string> {
    static Result<std::string> decode(const Node& node) {
        if (!node.value().is_string()) return fail(invalid_type(node.value(), "a string"));
        return node.value().get<std::string>();
    }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct Decoder<T> {
    static std::string name() {
        return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
    }
    static Result<T> decode(const Node& node) {
        const Value& v = node.value();
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return fail(invalid_value(v, name()));
            }
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            const auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                // A text gives non-negative integers as unsigned; a value built in memory may
                // hold them signed, and reads the same.
                if (i < 0 || static_cast<std::uint64_t>(i) >
                                 static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    return fail(invalid_value(v, name()));
                }
                return static_cast<T>(i);
            } else {
                if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
                    return fail(invalid_value(v, name()));
                }
                return static_cast<T>(i);
            }
        }
        return fail(invalid_type(v, name()));
    }
};

template <std::floating_point T>
struct Decoder<T> {
    static Result<T> decode(const Node& node) {
        if (!node.value().is_number()) {
            return fail(invalid_type(node.value(), sizeof(T) == 4 ? "f32" : "f64"));
        }
        return node.value().get<T>();
    }
};

template <class T>
struct Decoder<std::optional<T>> {
    static Result<std::optional<T>> decode(const Node& node) {
        if (node.value().is_null()) return std::optional<T>{};
        ORM_TRY(auto inner, json::decode<T>(node));
        return std::optional<T>(std::move(inner));
    }
};

template <class T>
struct Decoder<std::vector<T>> {
    static Result<std::vector<T>> decode(const Node& node) {
        if (!node.value().is_array()) return fail(invalid_type(node.value(), "a sequence"));
        std::vector<T> out;
        out.reserve(node.value().size());
        for (std::size_t i = 0; i < node.value().size(); ++i) {
            ORM_TRY(auto item, json::decode<T>(node.element(i)));
            out.push_back(std::move(item));
        }
        return out;
    }
};

template <class A, class B>
struct Decoder<std::pair<A, B>> {
    static Result<std::pair<A, B>> decode(const Node& node) {
        if (!node.value().is_array()) return fail(invalid_type(node.value(), "a tuple of size 2"));
        if (node.value().size() != 2)
            return fail(invalid_length(node.value().size(), "a tuple of size 2"));
        ORM_TRY(auto first, json::decode<A>(node.element(0)));
        ORM_TRY(auto second, json::decode<B>(node.element(1)));
        return std::pair<A, B>(std::move(first), std::move(second));
    }
};

// A JSON object as a map; a key the text repeated keeps its last value, as objects do.
template <class T>
struct Decoder<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> decode(const Node& node) {
        if (!node.value().is_object()) return fail(invalid_type(node.value(), "a map"));
        std::map<std::string, T> out;
        for (const auto& [key, value] : node.value().items()) {
            ORM_TRY(auto item, json::decode<T>(node.inner(value)));
            out.insert_or_assign(key, std::move(item));
        }
        return out;
    }
};

}  // namespace orm::json
