// SPDX-License-Identifier: Apache-2.0
#pragma once
// Native objects held for a page, referred to by random unsigned 32-bit ids. One table per web
// view; entries go when the page closes them, with the web view, or at exit. Thread safe.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orm {

using ResourceId = std::uint32_t;

class Resource {
  public:
    virtual ~Resource() = default;
    // Called once when the entry leaves the table (close, clear), outside the table's lock.
    virtual void close() {}
};

// "The resource id {} is invalid."
std::string invalid_resource_message(ResourceId id);

class ResourceTable {
  public:
    using IdSource = std::function<Result<std::uint32_t>()>;

    // Ids come from the operating system's random source unless a test gives its own.
    ResourceTable();
    explicit ResourceTable(IdSource ids) : ids_(std::move(ids)) {}
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;
    ~ResourceTable();

    // Stores the object under a fresh id, drawn again until it is not taken. Fails only when
    // no random id can be had.
    Result<ResourceId> add(std::shared_ptr<Resource> resource);

    // The object under `id` when it is a T; otherwise "The resource id {} is invalid.".
    template <class T>
    Result<std::shared_ptr<T>> get(ResourceId id) const {
        ORM_TRY(auto any, get_any(id));
        auto typed = std::dynamic_pointer_cast<T>(any);
        if (!typed) return fail(invalid_resource_message(id));
        return typed;
    }
    Result<std::shared_ptr<Resource>> get_any(ResourceId id) const;

    // Removes and returns the object when it is a T, without closing it.
    template <class T>
    Result<std::shared_ptr<T>> take(ResourceId id) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return fail(invalid_resource_message(id));
        auto typed = std::dynamic_pointer_cast<T>(it->second);
        if (!typed) return fail(invalid_resource_message(id));
        entries_.erase(it);
        return typed;
    }

    // Removes the entry and closes its object.
    Status close(ResourceId id);
    // Removes and closes every entry.
    void clear();

    std::size_t size() const;

  private:
    IdSource ids_;
    mutable std::mutex mutex_;
    std::map<ResourceId, std::shared_ptr<Resource>> entries_;
};

// The tables of all web views (and windows), by label.
class ResourceTables {
  public:
    // The label's table, created on first use.
    std::shared_ptr<ResourceTable> table(std::string_view label);
    // Clears and forgets the label's table (its web view went away).
    void drop(std::string_view label);
    // Clears every table (at exit).
    void clear_all();

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>> tables_;
};

}  // namespace orm
