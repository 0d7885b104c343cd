// SPDX-License-Identifier: Apache-2.0
#pragma once
// Message catalogues the web processes read from another folder than the engine's compiled-in
// one: a bundle's, through a web extension that binds their text domains there.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace orm::host {

struct WebProcessCatalogues {
    std::string extension_dir;  // holds only the binding extension
    std::string locale_dir;     // absolute; shown read-only to the web processes' sandbox
    std::vector<std::string> domains;
};

// For the contexts made afterwards; no domains: the web processes keep the engine's binding.
void use_web_process_catalogues(WebProcessCatalogues catalogues);
// Before the context's first web process starts.
void bind_web_process_catalogues(WebKitWebContext* context);

}  // namespace orm::host
