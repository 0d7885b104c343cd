// SPDX-License-Identifier: Apache-2.0
// Scripts for a page go out in batches at the end of a main-loop turn: they must still run in
// order, each on its own (one that throws stops no other), large ones included.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "host/main_loop.hpp"
#include "tests/support/gtk_fixture.hpp"

namespace orm::test {
namespace {

class ScriptDelivery : public GtkHostTest {
  protected:
    // The page's answer to `expression`, as JSON text.
    std::string read(const std::string& expression) {
        struct Read {
            bool done = false;
            std::string value;
        } read;
        webkit_web_view_evaluate_javascript(
            host_->web_view("main"), expression.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer user_data) {
                auto* out = static_cast<Read*>(user_data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(view), result, nullptr)) {
                    char* json = jsc_value_to_json(value, 0);
                    out->value = json ? json : "";
                    g_free(json);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &read);
        EXPECT_TRUE(pump_until([&] { return read.done; }));
        return read.value;
    }
};

TEST_F(ScriptDelivery, OneTurnsScriptsRunInOrderAndEachOnItsOwn) {
    open_window("main");
    ASSERT_TRUE(pump_until([&] { return read("document.readyState") == "\"complete\""; }));
    host_->evaluate_script("main", "window.seen = [];");
    ASSERT_TRUE(pump_until([&] { return read("window.seen.length") == "0"; }));

    // Queued in one turn, from this thread.
    host_->evaluate_script("main", "window.seen.push(1)");
    host_->evaluate_script("main", "throw new Error('one script fails')");
    host_->evaluate_script("main", "window.seen.push(2); var later = 5");
    host_->evaluate_script("main", "/*" + std::string(100 * 1024, ' ') + "*/ window.seen.push(3)");
    host_->evaluate_script("main", "window.seen.push(later)");
    host_->evaluate_script("main", "syntax error here (");
    host_->evaluate_script("main", "window.seen.push(6)");
    EXPECT_TRUE(pump_until([&] { return read("window.seen.length") == "5"; }));
    EXPECT_EQ(read("window.seen"), "[1,2,3,5,6]");
}

TEST_F(ScriptDelivery, ScriptsFromAWorkerKeepTheirOrderAmongTheMainThreadsOwn) {
    open_window("main");
    ASSERT_TRUE(pump_until([&] { return read("document.readyState") == "\"complete\""; }));
    host_->evaluate_script("main", "window.seen = [];");
    ASSERT_TRUE(pump_until([&] { return read("window.seen.length") == "0"; }));
    // A burst from a worker arrives in one drain of the main queue; the main thread's own
    // script, queued after the burst was posted, comes after all of it.
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            host_->evaluate_script("main", "window.seen.push(" + std::to_string(i) + ")");
    });
    worker.join();
    host_->evaluate_script("main", "window.seen.push('now')");
    host::post_to_main([&] { host_->evaluate_script("main", "window.seen.push('posted')"); });
    ASSERT_TRUE(pump_until([&] { return read("window.seen.length") == "52"; }));
    std::string expected = "[\"now\",";
    for (int i = 0; i < 50; ++i) expected += std::to_string(i) + ",";
    expected += "\"posted\"]";
    EXPECT_EQ(read("window.seen"), expected);
}

TEST_F(ScriptDelivery, EachScriptOfABatchRunsOnceWhateverTheBatchsLastValue) {
    open_window("main");
    ASSERT_TRUE(pump_until([&] { return read("document.readyState") == "\"complete\""; }));
    host_->evaluate_script("main", "window.seen = [];");
    ASSERT_TRUE(pump_until([&] { return read("window.seen.length") == "0"; }));
    // The last value of a script can be anything a page gives: a promise (a queued-data fetch
    // ends so), a function, a DOM node. None of them makes the batch count as failed.
    const char* endings[] = {"Promise.resolve(1)", "(() => 1)", "document.body", "Symbol('x')"};
    std::string expected = "[";
    int n = 0;
    for (const char* ending : endings) {
        // The first of a turn goes alone, the three after it as one batch.
        host_->evaluate_script("main", "window.seen.push('first " + std::to_string(n) + "')");
        expected += "\"first " + std::to_string(n) + "\",";
        for (int i = 0; i < 3; ++i) {
            const std::string value = std::to_string(n * 10 + i);
            host_->evaluate_script("main", "window.seen.push(" + value + "); " + ending);
            expected += value + ",";
        }
        ++n;
        pump(std::chrono::milliseconds(50));
    }
    expected.back() = ']';
    ASSERT_TRUE(pump_until([&] { return read("window.seen.length") == "16"; }));
    // Nothing runs a second time later.
    pump(std::chrono::milliseconds(300));
    EXPECT_EQ(read("window.seen"), expected);
}

}  // namespace
}  // namespace orm::test
