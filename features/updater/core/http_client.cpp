#include "features/updater/core/http_client.hpp"

namespace orm::updater {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (same_header_name(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

std::string_view transfer_failure_text(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::Builder:
            return "builder error";
        case TransferFailure::Request:
            return "error sending request";
        case TransferFailure::Body:
            return "request or response body error";
        case TransferFailure::Decode:
            return "error decoding response body";
        case TransferFailure::Redirect:
            return "error following redirect";
        case TransferFailure::Upgrade:
            return "error upgrading connection";
    }
    return "error sending request";
}

TransferError TransferError::of(TransferFailure failure, std::optional<std::string_view> url) {
    std::string message(transfer_failure_text(failure));
    if (url) message += " for url (" + std::string(*url) + ")";
    return {failure, std::move(message)};
}

}  // namespace orm::updater
