// SPDX-License-Identifier: Apache-2.0
#pragma once
// A minimal stand-in for std::expected (C++23), which this toolchain lacks. Fallible
// operations return Result<T>; the error is a message string unless a type says otherwise.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orm {

// Carries either a value or an error out of a function. fail wraps an error in Unexpected, whose
// separate type tells the constructors of Result which side to fill, even when value and error are
// both strings. ORM_TRY and ORM_TRY_STATUS test a Result and pass its error on through a new fail,
// so errors can travel between Results of different value types. Callers must test a Result before
// reading either side, as the asserts in the accessors vanish under NDEBUG.
template <class E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E& error() & { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}
// String literals choose this overload over the template, which would decay them to const char*
// and store a bare pointer instead of a std::string.
inline Unexpected<std::string> fail(const char* error) {
    return Unexpected<std::string>(error);
}

// In state_, index 0 is the value and index 1 the error. Access goes by index, not by type, so T
// and E may be the same type.
template <class T, class E = std::string>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    // Accepts whatever T can be built from, such as a const char* for Result<std::string>. Result
    // and T themselves are excluded, which leaves copies, moves and exact values to the other
    // constructors.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Result> &&
                                                !std::is_same_v<std::decay_t<U>, T>>>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    // G may differ from E as long as E can be constructed from it.
    template <class G>
    Result(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(check_value()); }
    const T& value() const& { return std::get<0>(check_value()); }
    // The reference points into this Result, so a temporary's value must be moved out or used
    // before the full expression ends.
    T&& value() && { return std::get<0>(std::move(check_value())); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& {
        assert(!has_value());
        // Without the assert, std::get throws std::bad_variant_access when the Result holds a
        // value.
        return std::get<1>(state_);
    }
    E&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(state_));
    }

    template <class U>
    T value_or(U&& fallback) const& {
        // Copies the held value; the fallback is converted to T only when there is an error.
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E>& check_value() {
        assert(has_value());
        return state_;
    }
    const std::variant<T, E>& check_value() const {
        assert(has_value());
        return state_;
    }

    std::variant<T, E> state_;
};

// A variant cannot hold void, so success is the absence of an error here, and `return {};` reports
// success.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    Result(Unexpected<G> error) : error_(std::move(error).error()) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }
    const E& error() const& {
        assert(!has_value());
        // Requires an error to be present: dereferencing an empty optional is undefined, where the
        // variant above would throw.
        return *error_;
    }
    E&& error() && {
        assert(!has_value());
        return std::move(*error_);
    }

  private:
    // Optional so that error types without a default constructor work too.
    std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace orm

// `ORM_TRY(auto name, expression);` declares `name` as the value of the Result `expression`, or
// returns its error from the enclosing function, which returns a Result too.
#define ORM_TRY(declaration, ...) \
    ORM_TRY_WITH_(ORM_TRY_JOIN_(orm_try_result_, __LINE__), declaration, __VA_ARGS__)
// `ORM_TRY_STATUS(expression);` returns the error of the Result `expression`, if it has one.
#define ORM_TRY_STATUS(...)                                         \
    do {                                                            \
        if (auto orm_try_status_ = (__VA_ARGS__); !orm_try_status_) \
            return ::orm::fail(std::move(orm_try_status_).error()); \
    } while (false)

// Expands to several statements without braces so that the declared name stays visible afterwards;
// it therefore cannot be the body of an unbraced if or loop.
#define ORM_TRY_WITH_(result, declaration, ...)                 \
    auto result = (__VA_ARGS__);                                \
    if (!result) return ::orm::fail(std::move(result).error()); \
    declaration = std::move(result).value()
#define ORM_TRY_JOIN_(a, b) ORM_TRY_JOIN_AGAIN_(a, b)
#define ORM_TRY_JOIN_AGAIN_(a, b) a##b
