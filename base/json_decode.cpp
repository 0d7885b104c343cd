// SPDX-License-Identifier: Apache-2.0
#include "base/json_decode.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/url/url.hpp"

namespace orm::json {
namespace {

std::string escape_pointer_token(std::string_view token) {
    std::string out;
    for (const char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

// Builds the value like nlohmann's own parser (a repeated key keeps its last value) and notes
// each repeated key with the JSON pointer of its object. Repeats are rare, so the pointer of an
// object is only put together when one of its keys repeats.
class Builder : public nlohmann::json_sax<Value> {
  public:
    explicit Builder(std::string_view deferred_root_member = {},
                     std::size_t max_values = unlimited_values)
        : deferred_(deferred_root_member), max_values_(max_values) {}

    struct Repeat {
        std::string object_path;
        std::string key;
    };

    Value root;
    std::vector<Repeat> repeats;
    std::string error;
    bool too_deep = false;   // the text nests deeper than max_depth
    bool too_many = false;   // the text holds more values than max_values outside the member
    std::size_t opened = 0;  // arrays and objects begun so far, the refused one included

    bool null() override { return place(Value(nullptr)); }
    bool boolean(bool v) override { return place(Value(v)); }
    bool number_integer(number_integer_t v) override { return place(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(Value(v)); }
    bool number_float(number_float_t v, const string_t&) override { return place(Value(v)); }
    bool string(string_t& v) override { return place(Value(std::move(v))); }
    bool binary(binary_t& v) override { return place(Value::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Value::object(), true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::array(), false); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (skip_depth_ > 0) return true;
        Frame& frame = frames_.back();
        // The object itself knows its keys; nothing else needs to keep them.
        if (frame.find_member(k) != nullptr) {
            const std::string path = path_of(frames_.size());
            repeats.push_back({path, k});
            // The earlier value is replaced, so what was noted inside it no longer exists.
            const std::string dropped = path + "/" + escape_pointer_token(k);
            std::erase_if(repeats, [&](const Repeat& r) {
                return r.object_path == dropped || r.object_path.starts_with(dropped + "/");
            });
        }
        frame.pending_key = std::move(k);
        skip_pending_ = !deferred_.empty() && frames_.size() == 1 && frame.pending_key == deferred_;
        return true;
    }

    std::string too_many_message() const {
        std::string text = "more than " + std::to_string(max_values_) + " values";
        if (!deferred_.empty()) text += " besides `" + std::string(deferred_) + "`";
        return text;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest is the reader's text.
        if (!error.empty() && error.front() == '[') {
            if (const auto close_at = error.find("] "); close_at != std::string::npos)
                error.erase(0, close_at + 2);
        }
        return false;
    }

  private:
    struct Frame {
        Value* value;
        bool is_object;
        // Where this container sits in its parent: a key of an object or an index of an array.
        std::string key_in_parent;
        std::size_t index_in_parent = 0;
        std::string pending_key;
        // An open object's members. The object's own storage keeps its keys const, so growing it
        // copies every member with all it holds; these move instead, and go over once it closes.
        std::vector<std::pair<std::string, Value>> members;

        Value* find_member(const std::string& key) {
            for (auto& [name, member] : members) {
                if (name == key) return &member;
            }
            return nullptr;
        }
    };

    // The JSON pointer of the container held by the first `depth` frames.
    std::string path_of(std::size_t depth) const {
        std::string path;
        for (std::size_t i = 1; i < depth; ++i) {
            path += '/';
            path += frames_[i - 1].is_object ? escape_pointer_token(frames_[i].key_in_parent)
                                             : std::to_string(frames_[i].index_in_parent);
        }
        return path;
    }

    Value* insert(Value v) {
        if (frames_.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& f = frames_.back();
        if (f.is_object) {
            // A repeated key keeps its first place and takes the last value.
            if (Value* slot = f.find_member(f.pending_key)) {
                *slot = std::move(v);
                return slot;
            }
            f.members.emplace_back(std::move(f.pending_key), std::move(v));
            return &f.members.back().second;
        }
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    // Counts a value that is built; false once there are more than max_values.
    bool count() {
        if (++built_ <= max_values_) return true;
        too_many = true;
        return false;
    }

    bool place(Value v) {
        if (skip_depth_ > 0) return true;
        if (!count()) return false;
        if (skip_pending_) {
            skip_pending_ = false;
            insert(Value(nullptr));
            return true;
        }
        insert(std::move(v));
        return true;
    }

    bool open(Value v, bool is_object) {
        ++opened;
        // A deferred member is built on its own later, so it may nest as deep as a whole text.
        if ((skip_depth_ > 0 || skip_pending_ ? skip_depth_ : frames_.size()) >= max_depth) {
            too_deep = true;
            return false;
        }
        if (skip_depth_ > 0 || skip_pending_) {
            if (skip_pending_) {
                if (!count()) return false;
                insert(Value(nullptr));
            }
            skip_pending_ = false;
            ++skip_depth_;
            return true;
        }
        if (!count()) return false;
        Frame frame{nullptr, is_object, {}, 0, {}, {}};
        if (!frames_.empty()) {
            const Frame& parent = frames_.back();
            if (parent.is_object) {
                frame.key_in_parent = parent.pending_key;
            } else {
                frame.index_in_parent = parent.value->size();
            }
        }
        frame.value = insert(std::move(v));
        frames_.push_back(std::move(frame));
        return true;
    }

    bool close() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        Frame& f = frames_.back();
        if (f.is_object && !f.members.empty()) {
            // Reserved first, so no member is ever copied.
            Value::object_t object;
            auto& storage = static_cast<std::vector<Value::object_t::value_type>&>(object);
            storage.reserve(f.members.size());
            for (auto& [name, value] : f.members)
                storage.emplace_back(std::move(name), std::move(value));
            f.value->get_ref<Value::object_t&>() = std::move(object);
        }
        frames_.pop_back();
        return true;
    }

    // Members point into their parent frame, so frames must move, never copy.
    static_assert(std::is_nothrow_move_constructible_v<Frame>);
    std::vector<Frame> frames_;
    // The root member whose value is skipped, whether its value comes next, and how deep inside
    // it the parser is.
    std::string_view deferred_;
    bool skip_pending_ = false;
    std::size_t skip_depth_ = 0;
    // Values built so far, and how many may be.
    std::size_t max_values_;
    std::size_t built_ = 0;
};

// The reader's kind of message for a text nested deeper than max_depth, placed at the opening
// bracket of the `ordinal`-th array or object, the one refused (line and column counted from 1,
// as the reader does).
std::string too_deep_message(std::string_view text, std::size_t ordinal) {
    std::size_t line = 1, column = 0, opened = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        ++column;
        if (c == '\n') {
            ++line;
            column = 0;
        } else if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if ((c == '[' || c == '{') && ++opened == ordinal) {
            break;
        }
    }
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": syntax error while parsing value - nesting deeper than " + std::to_string(max_depth) +
           " levels";
}

std::string quoted(const std::string& text) {
    return Value(text).dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace

std::optional<Node> Node::member(std::string_view key) const {
    if (!value_->is_object()) return std::nullopt;
    const auto it = value_->find(key);
    if (it == value_->end()) return std::nullopt;
    return Node(*it, repeated_);
}

bool Node::repeats(std::string_view key) const {
    if (repeated_ == nullptr || !value_->is_object()) return false;
    const auto it = repeated_->by_object.find(&value_->get_ref<const Value::object_t&>());
    if (it == repeated_->by_object.end()) return false;
    return std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

namespace {

// Texts from this size on have their deferred member checked by a quick validator.
constexpr std::size_t quick_scan_from = 4096;

// Where a value that starts at `at` in valid JSON text ends (or, in any other text, some
// position inside it: callers check what they get).
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    const char first = text[at];
    if (first == '"') {
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '"') {
                return i + 1;
            }
        }
        return text.size();
    }
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = skip_value(text, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    const auto end = text.find_first_of(",}] \t\r\n", at);
    return end == std::string_view::npos ? text.size() : end;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    return at;
}

// The text of the last value of `key` in the root object of valid JSON text. Other texts get
// some answer or none, never a read outside the text.
std::optional<std::string_view> root_member_text(std::string_view text, std::string_view key) {
    std::size_t at = skip_space(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    std::optional<std::string_view> found;
    at = skip_space(text, at + 1);
    while (at < text.size() && text[at] == '"') {
        const std::size_t key_end = skip_value(text, at);
        const std::string_view raw = text.substr(at, key_end - at);
        bool matches = false;
        if (raw.find('\\') == std::string_view::npos) {
            matches = raw.substr(1, raw.size() - 2) == key;
        } else {
            const Value decoded = Value::parse(raw, nullptr, false);
            matches = decoded.is_string() && decoded.get_ref<const std::string&>() == key;
        }
        // A key left open at the end of the text has nothing after it.
        const std::size_t colon = skip_space(text, key_end);
        if (colon >= text.size()) break;
        at = skip_space(text, colon + 1);
        const std::size_t value_end = skip_value(text, at);
        if (matches) found = text.substr(at, value_end - at);
        at = skip_space(text, value_end);
        if (at < text.size() && text[at] == ',') at = skip_space(text, at + 1);
    }
    return found;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(std::string_view four) {
    unsigned v = 0;
    for (const char c : four)
        v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

// Whether `text` is surely one JSON value the reader accepts. Answers false for anything it is
// not sure of (exponents, very long numbers), so a false only means "ask the reader".
bool surely_valid_json(std::string_view text) {
    enum Expect : char { value, array_next, object_key, object_colon, object_next };
    std::vector<char> stack;  // '[' or '{'
    std::size_t i = skip_space(text, 0);
    const std::size_t n = text.size();
    Expect expect = value;
    for (;;) {
        if (i >= n) return false;
        const char c = text[i];
        if (expect == object_key || (expect == value && c == '"')) {
            if (c != '"') return false;
            std::size_t j = i + 1;
            bool high_bytes = false;
            for (;; ++j) {
                if (j >= n) return false;
                const auto u = static_cast<unsigned char>(text[j]);
                if (u == '"') break;
                if (u < 0x20) return false;
                if (u >= 0x80) high_bytes = true;
                if (u != '\\') continue;
                if (++j >= n) return false;
                const char e = text[j];
                if (e == 'u') {
                    if (j + 4 >= n || !is_hex(text[j + 1]) || !is_hex(text[j + 2]) ||
                        !is_hex(text[j + 3]) || !is_hex(text[j + 4])) {
                        return false;
                    }
                    const unsigned unit = hex_value(text.substr(j + 1, 4));
                    j += 4;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // Only as the first half of a pair.
                        if (j + 6 >= n || text[j + 1] != '\\' || text[j + 2] != 'u') return false;
                        for (std::size_t k = j + 3; k < j + 7; ++k) {
                            if (!is_hex(text[k])) return false;
                        }
                        const unsigned low = hex_value(text.substr(j + 3, 4));
                        if (low < 0xDC00 || low > 0xDFFF) return false;
                        j += 6;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            if (high_bytes && !utf8::is_valid(text.substr(i + 1, j - i - 1))) return false;
            i = skip_space(text, j + 1);
            if (expect == object_key) {
                expect = object_colon;
                continue;
            }
        } else if (expect == object_colon) {
            if (c != ':') return false;
            i = skip_space(text, i + 1);
            expect = value;
            continue;
        } else if (expect == array_next || expect == object_next) {
            const char close = expect == array_next ? ']' : '}';
            if (c == ',') {
                i = skip_space(text, i + 1);
                expect = expect == array_next ? value : object_key;
                continue;
            }
            if (c != close) return false;
            stack.pop_back();
            i = skip_space(text, i + 1);
        } else if (c == '[' || c == '{') {
            if (stack.size() >= max_depth) return false;  // the reader's to refuse
            stack.push_back(c);
            i = skip_space(text, i + 1);
            const char close = c == '[' ? ']' : '}';
            if (i < n && text[i] == close) {
                stack.pop_back();
                i = skip_space(text, i + 1);
            } else {
                expect = c == '[' ? value : object_key;
                continue;
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t j = i + (c == '-' ? 1 : 0);
            const std::size_t digits_from = j;
            if (j >= n || text[j] < '0' || text[j] > '9') return false;
            if (text[j] == '0') {
                ++j;
            } else {
                while (j < n && text[j] >= '0' && text[j] <= '9') ++j;
            }
            if (j - digits_from > 300)
                return false;  // large enough to overflow; the reader decides
            if (j < n && text[j] == '.') {
                const std::size_t fraction_from = ++j;
                while (j < n && text[j] >= '0' && text[j] <= '9') ++j;
                if (j == fraction_from) return false;
            }
            if (j < n && (text[j] == 'e' || text[j] == 'E')) return false;
            i = skip_space(text, j);
        } else if (text.substr(i, 4) == "true" || text.substr(i, 4) == "null") {
            i = skip_space(text, i + 4);
        } else if (text.substr(i, 5) == "false") {
            i = skip_space(text, i + 5);
        } else {
            return false;
        }
        // A value is complete.
        if (stack.empty()) return i == n;
        expect = stack.back() == '[' ? array_next : object_next;
    }
}

}  // namespace

template <class B>
Result<Document> Document::build(B& builder, std::string_view text) {
    bool ok = false;
    try {
        ok = Value::sax_parse(text, &builder);
    } catch (const std::exception& ex) {
        return fail(std::string(ex.what()));
    }
    if (builder.too_deep) return fail(too_deep_message(text, builder.opened));
    if (builder.too_many) return fail(builder.too_many_message());
    if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON text") : builder.error);

    auto state = std::make_unique<State>();
    state->value = std::move(builder.root);
    // Addresses are taken only now: the finished value is never changed again.
    for (const auto& r : builder.repeats) {
        const Value* object = &state->value;
        if (!r.object_path.empty()) {
            object = &state->value.at(Value::json_pointer(r.object_path));
        }
        auto& keys = state->repeated.by_object[&object->get_ref<const Value::object_t&>()];
        if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) keys.push_back(r.key);
    }
    return Document(std::move(state));
}

Result<Document> Document::parse(std::string_view text) {
    Builder builder;
    return build(builder, text);
}

Result<Document> Document::parse_deferring(std::string_view text, std::string_view key,
                                           std::optional<std::string_view>& member_text,
                                           std::size_t max_values) {
    member_text.reset();
    // Large texts: the member is found by a plain scan and checked by a quick validator, and
    // only the rest goes through the reader. Anything the validator is unsure of, and any fault,
    // takes the full way below, so the answer and the reader's message are the same either way.
    if (text.size() >= quick_scan_from) {
        if (const auto span = root_member_text(text, key); span && surely_valid_json(*span)) {
            const std::size_t at = static_cast<std::size_t>(span->data() - text.data());
            std::string rest;
            rest.reserve(text.size() - span->size() + 4);
            rest.append(text.substr(0, at)).append("null").append(text.substr(at + span->size()));
            Builder bounded(key, max_values);
            if (auto document = build(bounded, rest); document && document->value().is_object()) {
                member_text = span;
                return document;
            }
        }
    }
    Builder builder(key, max_values);
    auto document = build(builder, text);
    // The text is valid JSON by now, so a plain scan finds the member.
    if (document && document->value().is_object() && document->value().contains(key)) {
        member_text = root_member_text(text, key);
    }
    return document;
}

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Value::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Value::value_t::string:
            return "string " + quoted(value.get_ref<const std::string&>());
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
            return "byte array";
        case Value::value_t::discarded:
            break;
    }
    return "unknown value";
}

std::string invalid_type(const Value& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
    return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
    return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
    return "duplicate field `" + std::string(name) + "`";
}

std::string unknown_variant(std::string_view given, std::span<const std::string_view> expected) {
    std::string out = "unknown variant `" + std::string(given) + "`, ";
    if (expected.empty()) return out + "there are no variants";
    if (expected.size() == 1) return out + "expected `" + std::string(expected[0]) + "`";
    if (expected.size() == 2) {
        return out + "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) +
               "`";
    }
    out += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        out += (i == 0 ? "`" : ", `") + std::string(expected[i]) + "`";
    }
    return out;
}

Result<Fields> Fields::of(const Node& node, std::string_view expected) {
    if (!node.value().is_object()) return fail(invalid_type(node.value(), expected));
    return Fields(node);
}

Result<std::optional<Node>> Fields::find(std::string_view name, Aliases aliases) const {
    std::optional<Node> found;
    const auto look = [&](std::string_view key) -> Status {
        if (node_.repeats(key)) return fail(duplicate_field(name));
        auto member = node_.member(key);
        if (!member) return {};
        if (found) return fail(duplicate_field(name));
        found = member;
        return {};
    };
    ORM_TRY_STATUS(look(name));
    for (const std::string_view alias : aliases) {
        ORM_TRY_STATUS(look(alias));
    }
    return found;
}

}  // namespace orm::json
