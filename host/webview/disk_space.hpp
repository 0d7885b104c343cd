// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tells the user when the filesystem of the browsing data is nearly full, where the engine
// would otherwise fail to keep new data without a word.

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace orm::host {

// Looks at the free space of `directory` (cheap: one statvfs) and, the first time in this run
// that it is low, says so on standard error and in `view`'s window. Main thread.
void check_free_space(WebKitWebView* view, const std::string& directory);

}  // namespace orm::host
