// SPDX-License-Identifier: Apache-2.0
#pragma once
// A plugin whose commands come from a table keyed by short name, each run on the main thread
// (GTK work) or on the worker pool (everything else).

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/plugin/command_args.hpp"
#include "runtime/plugin/invocation.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

enum class RunOn { Main, Worker };

struct CommandEntry {
    RunOn run_on = RunOn::Worker;
    std::function<void(Invocation&)> run;
};

using CommandTable = std::map<std::string, CommandEntry, std::less<>>;

class CommandPlugin : public Plugin {
  public:
    CommandPlugin(std::string name, CommandTable commands,
                  std::vector<std::string> page_scripts = {})
        : name_(std::move(name)),
          commands_(std::move(commands)),
          page_scripts_(std::move(page_scripts)) {}

    std::string_view name() const override { return name_; }
    std::vector<std::string> page_scripts() const override { return page_scripts_; }
    bool handle_command(Invocation& invocation) override;
    bool knows(std::string_view command) const {
        return commands_.find(command) != commands_.end();
    }
    // The short names this plugin answers, in byte order.
    std::vector<std::string> command_names() const;

  protected:
    void add(std::string name, RunOn run_on, std::function<void(Invocation&)> run) {
        commands_[std::move(name)] = {run_on, std::move(run)};
    }

  private:
    std::string name_;
    CommandTable commands_;
    std::vector<std::string> page_scripts_;
};

// Answers with a display-free command's result; nullopt means the command is unknown.
void answer_result(Invocation& call, std::optional<commands::CommandResult> result);

// A table whose commands are all answered by one display-free function.
CommandTable table_of(std::initializer_list<std::string_view> names, RunOn run_on,
                      std::function<std::optional<commands::CommandResult>(Invocation&)> run);

}  // namespace orm::host
