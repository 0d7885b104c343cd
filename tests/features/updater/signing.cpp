// SPDX-License-Identifier: Apache-2.0
#include "tests/features/updater/signing.hpp"

#include <stdexcept>

#include "base/base64.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace orm::test {

int run_program(const std::vector<std::string>& argv, const std::filesystem::path& output_dir) {
    ChildProcess child(argv, current_environment(), output_dir);
    // The status is empty if the program is still running after 60 seconds; that becomes an
    // exception, so a hang is never taken for an exit status.
    const auto status = child.wait(std::chrono::seconds(60));
    if (!status) throw std::runtime_error(argv[0] + " did not finish");
    return *status;
}

SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name) {
    SigningKey key{dir / (name + ".pub"), dir / (name + ".key"), {}};
    // -W makes the key without a password, so later signing needs no prompt; -f overwrites an
    // existing pair of the same name.
    if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_file.string(), "-s",
                     key.secret_file.string()},
                    dir) != 0) {
        throw std::runtime_error("minisign -G failed");
    }
    key.public_b64 = to_base64(read_file(key.public_file));
    return key;
}

std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy,
                      const std::string& trusted_comment) {
    const auto sig = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",           "-s", key.secret_file.string(),
                                     "-m",       file.string(),  "-x", sig,
                                     "-t",       trusted_comment};
    // begin() + 2 is the place just after -S, so each option that follows keeps its value beside
    // it: minisign -S -l -s and so on.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    if (run_program(argv, file.parent_path()) != 0) throw std::runtime_error("minisign -S failed");
    return to_base64(read_file(sig));
}

std::string to_base64(const std::string& bytes) {
    return base64::encode(bytes_of(bytes));
}

std::string from_base64(const std::string& text) {
    auto bytes = base64::decode(text);
    if (!bytes) throw std::runtime_error(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

}  // namespace orm::test
