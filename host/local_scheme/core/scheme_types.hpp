#pragma once
// Requests and responses of the app-owned URL schemes, independent of the engine.

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orm {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header with this name.
inline const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return &value;
        }
    }
    return nullptr;
}

struct SchemeRequest {
    std::string uri;
    std::string method = "GET";
    HeaderList headers;
    std::string body;
};

struct SchemeResponse {
    int status = 200;
    HeaderList headers;  // in sending order
    std::string body;
    const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Called exactly once per request, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(std::string_view webview_label, SchemeRequest request,
                                         SchemeResponder respond)>;

}  // namespace orm
