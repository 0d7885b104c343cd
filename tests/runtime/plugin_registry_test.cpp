// SPDX-License-Identifier: Apache-2.0
#include "runtime/plugin/plugin_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/support/named_plugin.hpp"

namespace orm {
namespace {

// A plugin whose instances can be told apart.
class TaggedPlugin final : public NamedPlugin {
  public:
    TaggedPlugin(std::string name, int value) : NamedPlugin(std::move(name)), tag(value) {}
    int tag;
};

std::shared_ptr<TaggedPlugin> plugin(std::string name, int tag = 0) {
    return std::make_shared<TaggedPlugin>(std::move(name), tag);
}

// Copies the names into strings of their own, so a list taken earlier can be compared after the
// registry has changed.
std::vector<std::string> names(const PluginRegistry& registry) {
    std::vector<std::string> out;
    for (const auto& p : registry.plugins()) out.emplace_back(p->name());
    return out;
}

TEST(PluginRegistry, KeepsRegistrationOrder) {
    PluginRegistry registry;
    for (const char* name : {"deep-link", "notification", "updater", "path", "event", "window",
                             "webview", "app", "resources", "image", "menu", "__SHELL_CHANNEL__"}) {
        EXPECT_FALSE(registry.register_plugin(plugin(name))) << name;
    }
    EXPECT_EQ(names(registry),
              (std::vector<std::string>{"deep-link", "notification", "updater", "path", "event",
                                        "window", "webview", "app", "resources", "image", "menu",
                                        "__SHELL_CHANNEL__"}));
    std::vector<std::string> visited;
    registry.for_each([&](Plugin& p) { visited.emplace_back(p.name()); });
    EXPECT_EQ(visited, names(registry));
    EXPECT_TRUE(registry.contains("updater"));
    EXPECT_FALSE(registry.contains("tray"));
    EXPECT_EQ(registry.find("tray"), nullptr);
}

TEST(PluginRegistry, ReplacingMovesThePluginToTheEndAndReportsIt) {
    PluginRegistry registry;
    // Keeping a pointer here lets the test check below that the registry gave up its own share.
    auto first = plugin("a", 1);
    EXPECT_FALSE(registry.register_plugin(first));
    EXPECT_FALSE(registry.register_plugin(plugin("b")));
    EXPECT_FALSE(registry.register_plugin(plugin("c")));

    EXPECT_TRUE(registry.register_plugin(plugin("a", 2)));
    EXPECT_EQ(names(registry), (std::vector<std::string>{"b", "c", "a"}));
    auto found = std::dynamic_pointer_cast<TaggedPlugin>(registry.find("a"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag, 2);
    // A count of 1 leaves just the local pointer, because "found" refers to the second "a".
    EXPECT_EQ(first.use_count(), 1) << "the replaced plugin is no longer held";

    EXPECT_TRUE(registry.register_plugin(plugin("c", 3)));
    EXPECT_EQ(names(registry), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_FALSE(registry.register_plugin(plugin("A")));  // names are case-sensitive
    EXPECT_EQ(names(registry), (std::vector<std::string>{"b", "a", "c", "A"}));
}

TEST(PluginRegistry, HooksMayUseTheRegistryWhileItIsWalked) {
    PluginRegistry registry;
    registry.register_plugin(plugin("a"));
    registry.register_plugin(plugin("b"));
    std::vector<std::string> seen;
    registry.for_each([&](Plugin& p) {
        // Would deadlock if the walk held the registry's lock.
        seen.push_back(std::string(p.name()) + (registry.contains("b") ? "+b" : ""));
        // The walk covers the plugins present when it began: "late" is missing from seen but
        // listed by names() afterwards.
        if (p.name() == "a") registry.register_plugin(plugin("late"));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a+b", "b+b"}));
    EXPECT_EQ(names(registry), (std::vector<std::string>{"a", "b", "late"}));
}

TEST(PluginRegistry, StaysUniqueByNameUnderConcurrentRegistration) {
    PluginRegistry registry;
    constexpr int threads = 8, rounds = 400, distinct = 25;
    std::atomic<int> replaced{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Adding t shifts each thread's starting name, so at the same i the threads mostly
                // work on different names. With 400 rounds over 25 names, each thread registers
                // every name 16 times.
                if (registry.register_plugin(plugin("p" + std::to_string((i + t) % distinct), t)))
                    ++replaced;
                (void)registry.find("p0");
                (void)registry.plugins();
            }
        });
    }
    // The counter and the registry are read after all workers have ended, so the totals are final.
    for (auto& w : workers) w.join();

    const auto all = names(registry);
    EXPECT_EQ(all.size(), std::size_t{distinct});
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), std::size_t{distinct});
    // The first registration of each name replaces nothing, and every later one does: 8 * 400 - 25
    // = 3175. A lost or doubled insertion would change this number.
    EXPECT_EQ(replaced.load(), threads * rounds - distinct);
}

}  // namespace
}  // namespace orm
