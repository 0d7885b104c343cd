// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/base/url/url_cases.hpp"

namespace {

// The macro must expand to a string literal, since it is joined to the suffix by literal
// concatenation before std::string sees either.
const std::string data_dir = ORMENTAPLAN_TEST_DATA_DIR "/wpt-url";

struct ProbeRun {
    std::vector<std::string> lines;
    // Stays -1 when the probe could not be started or did not exit normally, so it cannot be
    // mistaken for the probe's own 0 or 1.
    int status = -1;
};

ProbeRun run_probe(const std::string& input_text) {
    // The process id keeps test processes running side by side apart. Calls within one process
    // reuse the path, so they have to follow one another.
    const auto input_path = std::filesystem::temp_directory_path() /
                            ("url-probe-input-" + std::to_string(getpid()) + ".jsonl");
    {
        // The inner scope closes the stream, and so flushes it, before the shell opens the file
        // for reading.
        std::ofstream out(input_path, std::ios::binary);
        out << input_text;
    }
    // popen gives a pipe in one direction only, so the requests go in through a redirected file
    // and the pipe carries the answers back.
    const std::string command = "'" URL_PROBE_PATH "' < '" + input_path.string() + "'";
    ProbeRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        int ch = 0;
        while ((ch = std::fgetc(pipe)) != EOF) {
            if (ch == '\n') {
                run.lines.push_back(line);
                line.clear();
            } else {
                // A line is stored when its newline arrives. Text after the last newline is
                // dropped, so callers count complete answer lines.
                line.push_back(static_cast<char>(ch));
            }
        }
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ADD_FAILURE() << "cannot start " << URL_PROBE_PATH;
    }
    std::filesystem::remove(input_path);
    return run;
}

TEST(UrlProbe, AnswersEveryUrlTestDataCase) {
    const auto cases = orm::url_test::load_cases(data_dir + "/urltestdata.json");
    ASSERT_GT(cases.size(), 800U);
    std::string requests;
    for (const auto& testcase : cases) {
        // dump() escapes line breaks inside strings, which keeps each request on one line as the
        // probe's protocol needs. A null base is passed on as null.
        nlohmann::json request = {{"input", testcase.at("input")}, {"base", testcase.at("base")}};
        requests += request.dump() + "\n";
    }
    const auto run = run_probe(requests);
    EXPECT_EQ(run.status, 0);
    const auto& answers = run.lines;
    // Answers carry no identifier and are matched to cases by index, so the counts have to agree
    // before the loop below may index both.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto actual = nlohmann::json::parse(answers[i], nullptr, false);
        ASSERT_FALSE(actual.is_discarded()) << "unreadable answer: " << answers[i];
        const auto difference = orm::url_test::mismatch(cases[i], actual);
        if (!difference.empty()) {
            ADD_FAILURE() << orm::url_test::case_name(cases[i]) << ": " << difference;
        }
    }
}

TEST(UrlProbe, HandlesMissingBaseLoneSurrogatesAndBadLines) {
    const auto run = run_probe(
        "{\"input\": \"https://h/\\uD800x\"}\n"
        "{\"input\": \"/p\", \"base\": \"https://h/q\"}\n"
        "{\"input\": \"/p\", \"base\": null}\n"
        "not json\n"
        "{\"input\": \"https://h/\"}\n");
    // A bad line is answered in place and reported through the exit status.
    EXPECT_EQ(run.status, 1);
    const auto& answers = run.lines;
    ASSERT_EQ(answers.size(), 5U);
    EXPECT_EQ(nlohmann::json::parse(answers[0]).at("pathname"), "/%EF%BF%BDx");
    EXPECT_EQ(nlohmann::json::parse(answers[1]).at("href"), "https://h/p");
    EXPECT_EQ(nlohmann::json::parse(answers[2]), nlohmann::json({{"failure", true}}));
    EXPECT_TRUE(nlohmann::json::parse(answers[3]).contains("error"));
    EXPECT_EQ(nlohmann::json::parse(answers[4]).at("href"), "https://h/");
}

}  // namespace
