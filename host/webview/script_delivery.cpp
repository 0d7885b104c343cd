// SPDX-License-Identifier: Apache-2.0
#include "host/webview/script_delivery.hpp"

#include <memory>

#include "host/webview/webview_host.hpp"

namespace orm::host {

namespace {

void evaluate_now(WebKitWebView* view, const std::string& script,
                  GAsyncReadyCallback done = nullptr, gpointer user_data = nullptr) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, done, user_data);
}

}  // namespace

void WebviewHost::evaluate_script(std::string_view webview_label, std::string script) {
    run_on_main(lease_.guard(), [impl = this, label = std::string(webview_label),
                                 script = std::move(script)]() mutable {
        impl->queue_script(std::move(label), std::move(script));
    });
}

// Answers and events often come in bursts (many calls in flight, an event per frame). Each
// evaluation is a message to the web process and a script to compile there, so the scripts of
// one turn of the main loop after its first go to each page together, in order; each keeps its own
// try block, so one that throws does not stop the others. Large scripts go alone rather than be
// copied again. Scheme answers that follow a queued script wait for the batch (see
// answer_after_scripts), so a burst of calls that each emit an event costs one evaluation.
void WebviewHost::queue_script(std::string label, std::string script) {
    // The first script of a turn goes at once, so a lone answer waits for nothing; the ones that
    // follow it in this turn are batched behind it.
    const bool first = !flush_source_ && pending_scripts_.empty();
    if (first) {
        if (WebView* record = find_webview(label)) evaluate_now(record->view(), script);
    } else {
        pending_scripts_.emplace_back(std::move(label), std::move(script));
    }
    if (flush_source_) return;
    flush_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer user_data) -> gboolean {
            auto* impl = static_cast<WebviewHost*>(user_data);
            impl->flush_source_ = 0;
            impl->flush_scripts();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // Answers handed back by the workers arrive in one drain of the main queue: their scripts go
    // when it ends rather than a turn of the loop later.
    at_turn_end([this, guard = lease_.guard()] {
        if (guard.alive()) flush_scripts_now();
    });
}

namespace {

// One script made of several: each keeps its own try block, so one that throws does not stop
// the ones after it. The batch's own value is undefined, whatever its last script gives (a
// promise, say), so only a batch that does not parse, and so ran nothing, is reported failed.
std::string joined_scripts(const std::vector<std::string>& scripts) {
    std::size_t size = 8;
    for (const auto& script : scripts) size += script.size() + 48;
    std::string text;
    text.reserve(size);
    for (const auto& script : scripts) {
        text += "try {\n";
        text += script;
        text += "\n} catch (e) { console.error(e); }\n";
    }
    text += "void 0;\n";
    return text;
}

// Waits for the page to have run a batch, then tells whoever sent it, while the host lives.
struct EvaluationDone {
    Lease::Guard host;
    std::function<void()> done;
};

void on_evaluation_done(GObject* view, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<EvaluationDone> waiting(static_cast<EvaluationDone*>(user_data));
    GErrorOut error;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     error.out())) {
        g_object_unref(value);
    }
    if (waiting->host.alive()) waiting->done();
}

}  // namespace

bool WebviewHost::evaluate_scripts_then(std::string_view webview_label,
                                        std::vector<std::string> scripts,
                                        std::function<void()> done) {
    flush_scripts_now();
    WebView* record = find_webview(webview_label);
    if (!record) return false;
    const std::string text =
        scripts.size() == 1 ? std::move(scripts.front()) : joined_scripts(scripts);
    evaluate_now(record->view(), text, on_evaluation_done,
                 new EvaluationDone{lease_.guard(), std::move(done)});
    return true;
}

namespace {

// The scripts of one batch, kept until the page has parsed it: a batch that does not parse (one
// of its scripts has a syntax error) ran nothing, and is sent again one script at a time.
struct ScriptBatch {
    Lease::Guard guard;  // the web view's
    WebView* record;
    std::vector<std::string> scripts;
};

void on_batch_evaluated(GObject* view, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<ScriptBatch> batch(static_cast<ScriptBatch*>(user_data));
    GErrorOut error;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     error.out())) {
        g_object_unref(value);
        return;
    }
    if (!batch->guard.alive()) return;
    for (const auto& script : batch->scripts) evaluate_now(batch->record->view(), script);
}

}  // namespace

void WebviewHost::answer_after_scripts(std::function<void()> finish) {
    if (!scripts_pending()) return finish();
    pending_answers_.push_back(std::move(finish));
}

void WebviewHost::flush_scripts() {
    send_pending_scripts();
    // Then the answers that waited for them, in the order they came.
    auto answers = std::move(pending_answers_);
    pending_answers_.clear();
    for (auto& finish : answers) finish();
}

void WebviewHost::send_pending_scripts() {
    constexpr std::size_t batch_limit = 64 * 1024;
    auto scripts = std::move(pending_scripts_);
    pending_scripts_.clear();
    std::vector<bool> sent(scripts.size(), false);
    for (std::size_t first = 0; first < scripts.size(); ++first) {
        if (sent[first]) continue;
        const std::string label = scripts[first].first;
        WebView* record = find_webview(label);
        std::vector<std::string> members;
        auto send_members = [&] {
            if (members.size() == 1) {
                evaluate_now(record->view(), members.front());
            } else if (members.size() > 1) {
                std::string text = joined_scripts(members);
                auto* batch = new ScriptBatch{record->guard(), record, std::move(members)};
                evaluate_now(record->view(), text, on_batch_evaluated, batch);
            }
            members.clear();
        };
        for (std::size_t i = first; i < scripts.size(); ++i) {
            if (sent[i] || scripts[i].first != label) continue;
            sent[i] = true;
            if (!record) continue;  // the web view is gone: its scripts with it
            std::string& script = scripts[i].second;
            if (script.size() > batch_limit) {
                send_members();
                evaluate_now(record->view(), script);
            } else {
                members.push_back(std::move(script));
            }
        }
        if (record) send_members();
    }
}

Status PageScriptDelivery::evaluate(std::string_view webview_label, std::string script) {
    // The host's tables belong to the main thread; elsewhere the script is queued and a web view
    // that is gone by then simply gets nothing.
    if (on_main_thread() && !host_.find_webview(webview_label)) return fail("webview not found");
    host_.evaluate_script(webview_label, std::move(script));
    return {};
}

}  // namespace orm::host
