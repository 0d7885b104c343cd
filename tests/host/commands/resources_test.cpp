// SPDX-License-Identifier: Apache-2.0
// The per-web-view resource table, images held in it, and the app family's answers.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <vector>

#include "host/commands/core/app_info.hpp"
#include "host/commands/core/image.hpp"
#include "runtime/plugin/resource_table.hpp"

namespace orm {
namespace {

// Resource that counts its own closes in an atomic the test owns. The table decides when to close,
// so the counter shows both that a close happened and that it did not happen twice.
class Counted : public Resource {
  public:
    explicit Counted(std::atomic<int>& closed) : closed_(closed) {}
    void close() override { ++closed_; }

  private:
    std::atomic<int>& closed_;
};

// Shares only the base class with Counted, which gives the typed lookups a wrong type to refuse.
class Other : public Resource {};

// Hands out the listed ids in turn.
ResourceTable::IdSource scripted(std::deque<std::uint32_t> ids) {
    // A lambda's captures are const inside its call operator unless it is mutable, so the ids are
    // popped through a shared pointer. Copies of the source also draw from the one queue and
    // cannot deal the same entry twice.
    auto queue = std::make_shared<std::deque<std::uint32_t>>(std::move(ids));
    return [queue]() -> Result<std::uint32_t> {
        // Running dry is an error and not a repeat of the last id. Otherwise an add() that keeps
        // drawing until an id is free would never end.
        if (queue->empty()) return fail("no random bytes");
        const auto id = queue->front();
        queue->pop_front();
        return id;
    };
}

TEST(ResourceTable, DrawsAgainUntilTheIdIsFree) {
    // The first add takes 7. The second draws 7 and 7 again, both in use, and settles on 0. The
    // third gets 4294967295. Both ends of the 32-bit range are therefore ordinary ids, and neither
    // may serve as a "no resource" mark.
    ResourceTable table(scripted({7, 7, 7, 0, 4294967295u}));
    std::atomic<int> closed = 0;
    EXPECT_EQ(table.add(std::make_shared<Counted>(closed)).value(), 7u);
    EXPECT_EQ(table.add(std::make_shared<Counted>(closed)).value(), 0u);
    EXPECT_EQ(table.add(std::make_shared<Other>()).value(), 4294967295u);
    EXPECT_EQ(table.size(), 3u);

    // The script is used up, so add() passes on the source's own error text and the size stays at
    // 3: a failed add leaves no entry behind.
    auto exhausted = table.add(std::make_shared<Other>());
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "no random bytes");
    EXPECT_EQ(table.size(), 3u);
}

TEST(ResourceTable, TypedLookupRejectsUnknownAndWrongTypeIds) {
    // Id 1 goes to the Counted, id 2 to the Other, and id 3 is never given out.
    ResourceTable table(scripted({1, 2}));
    std::atomic<int> closed = 0;
    const auto counted = std::make_shared<Counted>(closed);
    ASSERT_TRUE(table.add(counted));
    ASSERT_TRUE(table.add(std::make_shared<Other>()));

    EXPECT_EQ(table.get<Counted>(1).value(), counted);
    // Asking for the base type matches whatever is stored under the id.
    EXPECT_EQ(table.get<Resource>(2).has_value(), true);
    // A wrong type reads exactly like an unknown id, so a caller cannot learn from the message
    // that id 2 exists as something else.
    EXPECT_EQ(table.get<Counted>(2).error(), "The resource id 2 is invalid.");
    EXPECT_EQ(table.get<Counted>(3).error(), "The resource id 3 is invalid.");
    EXPECT_EQ(table.get_any(4294967295u).error(), "The resource id 4294967295 is invalid.");

    // A wrong-type take leaves the entry; a right one removes it without closing.
    EXPECT_FALSE(table.take<Counted>(2));
    EXPECT_EQ(table.take<Counted>(1).value(), counted);
    EXPECT_FALSE(table.get_any(1));
    EXPECT_EQ(table.size(), 1u);
    // Still 0 after the take, because only the entry went away. The object is open, and closing it
    // is now up to whoever holds it.
    EXPECT_EQ(closed, 0);
}

// The running count is 1 after close(1), 4 after clear() and 5 after the table's destructor.
TEST(ResourceTable, CloseClearAndDestructionCloseEachObjectOnce) {
    // Declared outside the inner block because the table's destructor still counts into it at the
    // closing brace.
    std::atomic<int> closed = 0;
    {
        ResourceTable table(scripted({1, 2, 3, 4, 5}));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(table.add(std::make_shared<Counted>(closed)));
        ASSERT_TRUE(table.close(1));
        EXPECT_EQ(closed, 1);
        // The id left the table with the first close, so the second one fails and the count stays
        // at 1.
        auto again = table.close(1);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "The resource id 1 is invalid.");

        table.clear();
        // Four and not five: clear() closes the three objects left, and the one closed by id is
        // not closed again.
        EXPECT_EQ(closed, 4);
        EXPECT_EQ(table.size(), 0u);
        // The table stays usable after clear(). This fifth object is left in it on purpose, so
        // that only destruction can close it.
        ASSERT_TRUE(table.add(std::make_shared<Counted>(closed)));
    }
    EXPECT_EQ(closed, 5);
}

TEST(ResourceTable, ConcurrentAddsAndClosesKeepIdsDistinct) {
    ResourceTable table;  // the operating system's random ids
    std::atomic<int> closed = 0;
    constexpr int threads = 8, per_thread = 250;
    // One list per thread, all created before the threads start, so each worker appends to its own
    // element without a lock. What the threads do share is the table and the atomic counter.
    std::vector<std::vector<ResourceId>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is copied because the loop changes it while workers are starting. The rest is captured
        // by reference, which holds because every worker is joined before those locals go away.
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                ids[static_cast<std::size_t>(t)].push_back(
                    table.add(std::make_shared<Counted>(closed)).value());
            }
            // Each thread closes half of its own.
            for (int i = 0; i < per_thread; i += 2) {
                EXPECT_TRUE(
                    table.close(ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]));
            }
        });
    }
    for (auto& worker : workers) worker.join();
    // A set drops duplicates, so 8 * 250 = 2000 entries mean no id was handed out twice. Ids
    // already closed are counted too.
    std::set<ResourceId> all;
    for (const auto& list : ids) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), std::size_t{threads * per_thread});
    // Each thread closes the even positions 0 to 248, which is 125 of its 250, so 1000 objects
    // stay and 1000 are closed.
    EXPECT_EQ(table.size(), std::size_t{threads * per_thread / 2});
    EXPECT_EQ(closed, threads * per_thread / 2);
}

TEST(ResourceTables, OneTablePerLabelReleasedWithItsWebviewOrAtExit) {
    ResourceTables tables;
    std::atomic<int> closed = 0;
    const auto main = tables.table("main");
    EXPECT_EQ(tables.table("main"), main);
    EXPECT_NE(tables.table("second"), main);
    const auto rid = main->add(std::make_shared<Counted>(closed)).value();
    ASSERT_TRUE(tables.table("second")->add(std::make_shared<Counted>(closed)));
    EXPECT_FALSE(tables.table("second")->get_any(rid)) << "ids belong to one web view";

    // Dropping the label closes the table's contents at once, although the test still holds
    // `main`.
    tables.drop("main");
    EXPECT_EQ(closed, 1);
    // Asking for a dropped label is not an error; it yields an empty table.
    EXPECT_EQ(tables.table("main")->size(), 0u);

    tables.clear_all();
    EXPECT_EQ(closed, 2);
}

TEST(Image, RgbaMustMatchTheSize) {
    struct Case {
        std::size_t bytes;
        std::uint32_t width, height;
        bool ok;
    };
    // The byte count must equal width * height * 4, and both sides must be above 0 even where the
    // product matches, as with 0 bytes for 0x5. In the last row the product wraps to 4 in 32-bit
    // arithmetic, exactly the bytes given, so only a wider or checked calculation refuses it.
    const std::vector<Case> cases = {
        {16, 2, 2, true},
        {4, 1, 1, true},
        {15, 2, 2, false},
        {17, 2, 2, false},
        {0, 0, 0, false},
        {0, 0, 5, false},
        {0, 5, 0, false},
        {12, 3, 1, true},
        {4, 4294967295u, 4294967295u, false},  // the product overflows 32 bits
    };
    for (const Case& c : cases) {
        auto image = Image::from_rgba(std::vector<std::uint8_t>(c.bytes, 9), c.width, c.height);
        EXPECT_EQ(image.has_value(), c.ok) << c.bytes << " bytes, " << c.width << "x" << c.height;
    }
    // Zero bytes would fit 0x1, so this message can only come from the check on the sides.
    EXPECT_EQ(Image::from_rgba({}, 0, 1).error(),
              "an image needs a width and a height above 0, got 0x1");
    EXPECT_EQ(Image::from_rgba(std::vector<std::uint8_t>(15), 2, 2).error(),
              "a 2x2 RGBA image needs 16 bytes, got 15");
}

// Turns each outcome into one string: the JSON of the answer, "error: " with the message, or a
// mark for a command the family does not know.
class ImageCommandsTest : public testing::Test {
  protected:
    std::string run(std::string_view command, std::string_view body) {
        auto doc = json::Document::parse(body);
        EXPECT_TRUE(doc) << body;
        const commands::CommandArgs args(command, doc->root());
        // "close" belongs to the resource family, which handles any kind of resource. Both
        // families get the same table, so an image made by "new" can be closed by its id.
        std::optional<commands::CommandResult> result = command == "close"
                                                            ? run_resources_command(args, table)
                                                            : run_image_command(args, table);
        // An empty optional means an unknown command, which differs from a known command that
        // failed.
        if (!result) return "(no such command)";
        return *result ? (*result)->dump() : "error: " + result->error();
    }

    // googletest builds a new fixture for each test, so the ids start at 41 every time.
    ResourceTable table{scripted({41, 42, 43})};
};

TEST_F(ImageCommandsTest, NewRgbaSizeAndClose) {
    EXPECT_EQ(run("new", R"({"rgba":[1,2,3,4,5,6,7,8],"width":2,"height":1})"), "41");
    EXPECT_EQ(run("size", R"({"rid":41})"), R"({"width":2,"height":1})");
    // Pixels come back as raw bytes and not as JSON, so they are read through image_rgba() and not
    // run(). A failure shows up as an empty list.
    const auto rgba_of = [&](const char* body) {
        const auto value = json::Value::parse(body);
        auto bytes = image_rgba(commands::CommandArgs("rgba", value), table);
        return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end())
                     : std::vector<std::uint8_t>{};
    };
    EXPECT_EQ(rgba_of(R"({"rid":41})"), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    ASSERT_TRUE(table.add(std::make_shared<Other>()));  // 42: not an image
    EXPECT_EQ(run("size", R"({"rid":42})"), "error: The resource id 42 is invalid.");
    EXPECT_EQ(image_rgba(commands::CommandArgs("rgba", json::Value::parse(R"({"rid":7})")), table)
                  .error(),
              "The resource id 7 is invalid.");

    EXPECT_EQ(run("close", R"({"rid":41})"), "null");
    EXPECT_EQ(run("size", R"({"rid":41})"), "error: The resource id 41 is invalid.");
    EXPECT_EQ(run("close", R"({"rid":41})"), "error: The resource id 41 is invalid.");
    EXPECT_EQ(run("close", "{}"), "error: command close missing required key rid");
    // Refused while decoding. Wrapped to 32 bits, -1 would become 4294967295, which is an id the
    // table can hand out.
    EXPECT_EQ(run("close", R"({"rid":-1})"),
              "error: invalid args `rid` for command `close`: invalid value: integer `-1`, "
              "expected u32");
}

TEST_F(ImageCommandsTest, RejectedInputsAndTheMissingDecoders) {
    struct Case {
        const char* command;
        const char* body;
        std::string answer;
    };
    // 256 is refused and not cut down to 0. The two decoder commands exist and answer with an
    // error, while to_png is not known at all.
    const std::vector<Case> cases = {
        {"new", R"({"rgba":[1,2,3],"width":1,"height":1})",
         "error: a 1x1 RGBA image needs 4 bytes, got 3"},
        {"new", R"({"rgba":[1,2,3,256],"width":1,"height":1})",
         "error: invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
        {"new", R"({"rgba":"AAAA","width":1,"height":1})",
         "error: invalid args `rgba` for command `new`: invalid type: string \"AAAA\", expected a "
         "sequence"},
        {"new", R"({"rgba":[],"height":1})", "error: command new missing required key width"},
        {"from_bytes", R"({"bytes":[137,80,78,71]})",
         "error: from_bytes is not available: this build has no PNG or ICO image decoder"},
        {"from_path", R"({"path":"/x.png"})",
         "error: from_path is not available: this build has no PNG or ICO image decoder"},
        {"to_png", "{}", "(no such command)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.command, c.body), c.answer) << c.command << " " << c.body;
    EXPECT_EQ(table.size(), 0u) << "a rejected image takes no id";
}

TEST(AppInfo, IdentityAndBundleType) {
    const AppIdentity identity{"Ormentaplan", "0.1.0", "com.ormentaplan.desktop"};
    const auto answer = [&](std::string_view command) {
        auto result = run_app_command(command, identity);
        return result ? (*result)->dump() : "(no such command)";
    };
    EXPECT_EQ(answer("version"), R"("0.1.0")");
    EXPECT_EQ(answer("name"), R"("Ormentaplan")");
    EXPECT_EQ(answer("identifier"), R"("com.ormentaplan.desktop")");
    // Compared with the constant itself, so a version change needs no edit here.
    EXPECT_EQ(answer("shell_version"), "\"" + std::string(shell_layer_version) + "\"");
    // This binary carries the marker as built.
    EXPECT_EQ(answer("bundle_type"), R"("appimage")");
    EXPECT_EQ(answer("default_window_icon"), "(no such command)");

    // The running binary can show only one kind, so the others are passed in directly. Unknown
    // answers JSON null and not a string.
    const std::vector<std::pair<BundleKind, const char*>> kinds = {
        {BundleKind::Deb, R"("deb")"},           {BundleKind::Rpm, R"("rpm")"},
        {BundleKind::AppImage, R"("appimage")"}, {BundleKind::Msi, R"("msi")"},
        {BundleKind::Nsis, R"("nsis")"},         {BundleKind::Unknown, "null"},
    };
    for (const auto& [kind, expected] : kinds) EXPECT_EQ(bundle_type_answer(kind).dump(), expected);
}

}  // namespace
}  // namespace orm
