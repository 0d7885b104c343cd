// SPDX-License-Identifier: Apache-2.0
#pragma once
// The JSON shapes of a position and a size in physical pixels, shared by command answers and
// event payloads.

#include <cstdint>

#include "base/json_decode.hpp"

namespace orm {

inline json::Value position_json(std::int64_t x, std::int64_t y) {
    json::Value position = json::Value::object();
    position["x"] = x;
    position["y"] = y;
    return position;
}

inline json::Value size_json(std::int64_t width, std::int64_t height) {
    json::Value size = json::Value::object();
    size["width"] = width;
    size["height"] = height;
    return size;
}

}  // namespace orm
