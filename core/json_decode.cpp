#include "core/json_decode.hpp"

#include <algorithm>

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
    struct Repeat {
        std::string object_path;
        std::string key;
    };

    Value root;
    std::vector<Repeat> repeats;
    std::string error;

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
        Frame& frame = frames_.back();
        // The object itself knows its keys; nothing else needs to keep them.
        if (frame.value->contains(k)) {
            const std::string path = path_of(frames_.size());
            repeats.push_back({path, k});
            // The earlier value is replaced, so what was noted inside it no longer exists.
            const std::string dropped = path + "/" + escape_pointer_token(k);
            std::erase_if(repeats, [&](const Repeat& r) {
                return r.object_path == dropped || r.object_path.starts_with(dropped + "/");
            });
        }
        frame.pending_key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest is the reader's text.
        if (!error.empty() && error.front() == '[') {
            if (const auto close_at = error.find("] "); close_at != std::string::npos) error.erase(0, close_at + 2);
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
            Value& slot = (*f.value)[f.pending_key];
            slot = std::move(v);
            return &slot;
        }
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    bool place(Value v) {
        insert(std::move(v));
        return true;
    }

    bool open(Value v, bool is_object) {
        Frame frame{nullptr, is_object, {}, 0, {}};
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
        frames_.pop_back();
        return true;
    }

    std::vector<Frame> frames_;
};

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

Result<Document> Document::parse(std::string_view text) {
    Builder builder;
    bool ok = false;
    try {
        ok = Value::sax_parse(text, &builder);
    } catch (const std::exception& ex) {
        return fail(std::string(ex.what()));
    }
    if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON text") : builder.error);

    auto state = std::make_unique<State>();
    state->value = std::move(builder.root);
    // Addresses are taken only now: the finished value is never changed again.
    for (const Builder::Repeat& r : builder.repeats) {
        const Value* object = &state->value;
        if (!r.object_path.empty()) {
            object = &state->value.at(Value::json_pointer(r.object_path));
        }
        auto& keys = state->repeated.by_object[&object->get_ref<const Value::object_t&>()];
        if (std::find(keys.begin(), keys.end(), r.key) == keys.end()) keys.push_back(r.key);
    }
    return Document(std::move(state));
}

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Value::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Value::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        case Value::value_t::binary: return "byte array";
        case Value::value_t::discarded: break;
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

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view given, std::span<const std::string_view> expected) {
    std::string out = "unknown variant `" + std::string(given) + "`, ";
    if (expected.empty()) return out + "there are no variants";
    if (expected.size() == 1) return out + "expected `" + std::string(expected[0]) + "`";
    if (expected.size() == 2) {
        return out + "expected `" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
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
    if (auto st = look(name); !st) return fail(std::move(st).error());
    for (const std::string_view alias : aliases) {
        if (auto st = look(alias); !st) return fail(std::move(st).error());
    }
    return found;
}

}  // namespace orm::json
