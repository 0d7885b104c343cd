// SPDX-License-Identifier: Apache-2.0
#pragma once
// The JSON types by name, for headers that only pass them by reference or pointer; the values
// themselves and their decoding are in json_decode.hpp.

#include <nlohmann/json_fwd.hpp>

namespace orm::json {

using Value = nlohmann::ordered_json;
struct RepeatedKeys;
class Node;
class Document;

}  // namespace orm::json
