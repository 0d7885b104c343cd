// SPDX-License-Identifier: Apache-2.0
#pragma once
// A plugin with a name and default hooks: the registered form of a feature whose commands
// arrive with a later change.

#include <string>

#include "runtime/plugin/plugin.hpp"

namespace orm {

class NamedPlugin : public Plugin {
  public:
    explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }

  private:
    std::string name_;
};

}  // namespace orm
