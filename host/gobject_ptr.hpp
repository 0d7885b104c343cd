// SPDX-License-Identifier: Apache-2.0
#pragma once
// RAII for GLib and GObject handles. Feature code never calls g_object_unref or g_free itself.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace orm::host {

// A strong reference to a GObject. `adopt` takes over a reference the caller owns (the usual
// case for constructors); `ref` adds one.
template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object) {
        if (object) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() {
        if (object_) g_object_unref(object_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() { return std::exchange(object_, nullptr); }
    void reset() { GObjectPtr().swap(*this); }
    void swap(GObjectPtr& other) noexcept { std::swap(object_, other.object_); }

  private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Unique ownership of plain GLib allocations, each with its own free function.
template <auto Free>
struct GFreeFn {
    template <class P>
    void operator()(P* p) const {
        if (p) Free(p);
    }
};

using GCharPtr = std::unique_ptr<char, GFreeFn<g_free>>;
using GErrorPtr = std::unique_ptr<GError, GFreeFn<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GFreeFn<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, GFreeFn<g_variant_unref>>;
using GStrvPtr = std::unique_ptr<char*, GFreeFn<g_strfreev>>;

inline std::string take_string(char* owned) {
    GCharPtr holder(owned);
    return holder ? std::string(holder.get()) : std::string();
}

// Collects a GError out-parameter: `GErrorOut error; call(..., error.out()); if (error) ...`.
class GErrorOut {
  public:
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    std::string message() const { return error_ ? error_->message : std::string(); }
    ~GErrorOut() {
        if (error_) g_error_free(error_);
    }

  private:
    GError* error_ = nullptr;
};

}  // namespace orm::host
