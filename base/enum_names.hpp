// SPDX-License-Identifier: Apache-2.0
#pragma once
// A fixed table of the names an enum's values go by, read both ways: the value a text stands
// for, and the text for a value. Several names may stand for one value; the first is its name.
//
//     constexpr auto kinds = enum_names<Kind>({{"Menu", Kind::Menu}, {"Check", Kind::Check}});
//     kinds.value_of("Check");  // Kind::Check
//     kinds.name_of(Kind::Menu);  // "Menu"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/json_decode.hpp"

namespace orm {

template <class E>
struct EnumName {
    std::string_view name;
    E value;
};

template <class E, std::size_t N>
class EnumNames {
  public:
    constexpr explicit EnumNames(const EnumName<E> (&entries)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            entries_[i] = entries[i];
            names_[i] = entries[i].name;
        }
    }

    constexpr std::optional<E> value_of(std::string_view name) const {
        for (const auto& entry : entries_) {
            if (entry.name == name) return entry.value;
        }
        return std::nullopt;
    }

    // ASCII letters match either case.
    constexpr std::optional<E> value_of_ignoring_case(std::string_view name) const {
        for (const auto& entry : entries_) {
            if (equal_ignoring_case(entry.name, name)) return entry.value;
        }
        return std::nullopt;
    }

    // Empty for a value the table does not list.
    constexpr std::string_view name_of(E value) const {
        for (const auto& entry : entries_) {
            if (entry.value == value) return entry.name;
        }
        return {};
    }

    constexpr std::span<const std::string_view> names() const { return names_; }
    constexpr std::span<const EnumName<E>> entries() const { return entries_; }

  private:
    static constexpr char ascii_lower(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
        }
        return true;
    }

    std::array<EnumName<E>, N> entries_{};
    std::array<std::string_view, N> names_{};
};

// `E` is named, the size comes from the list.
template <class E, std::size_t N>
constexpr EnumNames<E, N> enum_names(const EnumName<E> (&entries)[N]) {
    return EnumNames<E, N>(entries);
}

namespace json {

// One of the table's names, with the errors of any other variant decoding: "invalid type: ...,
// expected a string", "unknown variant `x`, expected one of ...".
template <class E, std::size_t N>
Result<E> decode_enum(const Node& node, const EnumNames<E, N>& names) {
    if (!node.value().is_string()) return fail(invalid_type(node.value(), "a string"));
    const auto& text = node.value().template get_ref<const std::string&>();
    if (auto value = names.value_of(text)) return *value;
    return fail(unknown_variant(text, names.names()));
}

}  // namespace json

}  // namespace orm
