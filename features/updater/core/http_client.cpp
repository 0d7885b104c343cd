// SPDX-License-Identifier: Apache-2.0
#include "features/updater/core/http_client.hpp"

namespace orm::updater {

// Builds the text of a transfer error: a switch maps the failure to fixed wording, and
// TransferError::of appends the URL when given one. The returned views point at string literals,
// so they never dangle.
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
    // Reached only by a value outside the enumerators; without a default, compilers can warn about
    // an unhandled one.
    return "error sending request";
}

TransferError TransferError::of(TransferFailure failure, std::optional<std::string_view> url) {
    std::string message(transfer_failure_text(failure));
    if (url) message += " for url (" + std::string(*url) + ")";
    return {failure, std::move(message)};
}

}  // namespace orm::updater
