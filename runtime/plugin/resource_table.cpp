// SPDX-License-Identifier: Apache-2.0
#include "runtime/plugin/resource_table.hpp"

#include "base/random.hpp"

namespace orm {

// Gives native objects numeric ids and closes them when they leave by close, clear or destruction,
// while take hands one over unclosed. Entries are first removed under the mutex and closed after
// it is released, so a resource's close may use the table without deadlock. ResourceTables does
// the same one level up, releasing its own mutex before a table is cleared.
std::string invalid_resource_message(ResourceId id) {
    return "The resource id " + std::to_string(id) + " is invalid.";
}

ResourceTable::ResourceTable() : ids_(random::next_u32) {}

ResourceTable::~ResourceTable() {
    clear();
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    for (;;) {
        ORM_TRY(auto id, ids_());
        // The pointer is copied, not moved, so a taken id leaves `resource` intact for the next
        // draw.
        if (entries_.emplace(id, resource).second) return id;
    }
}

Result<std::shared_ptr<Resource>> ResourceTable::get_any(ResourceId id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return fail(invalid_resource_message(id));
    return it->second;
}

Status ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> resource;
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(id);
        if (it == entries_.end()) return fail(invalid_resource_message(id));
        resource = std::move(it->second);
        entries_.erase(it);
    }
    resource->close();
    return {};
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> closing;
    {
        std::lock_guard lock(mutex_);
        // Entries added while these are being closed go into the now empty map and are not closed
        // by this call.
        closing.swap(entries_);
    }
    for (auto& [id, resource] : closing) resource->close();
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<ResourceTable> ResourceTables::table(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = tables_.find(label);
    if (it == tables_.end()) {
        it = tables_.emplace(std::string(label), std::make_shared<ResourceTable>()).first;
    }
    return it->second;
}

void ResourceTables::drop(std::string_view label) {
    std::shared_ptr<ResourceTable> dropped;
    {
        std::lock_guard lock(mutex_);
        const auto it = tables_.find(label);
        if (it == tables_.end()) return;
        dropped = std::move(it->second);
        tables_.erase(it);
    }
    dropped->clear();
}

void ResourceTables::clear_all() {
    std::vector<std::shared_ptr<ResourceTable>> tables;
    {
        std::lock_guard lock(mutex_);
        // Tables stay registered under their labels, unlike in drop; only their entries go.
        for (auto& [label, table] : tables_) tables.push_back(table);
    }
    for (const auto& table : tables) table->clear();
}

}  // namespace orm
