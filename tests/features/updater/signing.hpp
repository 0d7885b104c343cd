// SPDX-License-Identifier: Apache-2.0
#pragma once
// Key pairs and signatures made by the real minisign tool, as base64 texts the updater reads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orm::test {

// Runs a program with the test's environment; its exit status (or 128 + signal).
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& output_dir);

struct SigningKey {
    std::filesystem::path public_file, secret_file;
    std::string public_b64;  // base64 of the public key file: the "pubkey" setting
};

// A fresh password-less key pair in `dir`.
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` and answers the base64 of the signature file. `legacy` signs the file itself
// ("Ed") instead of its BLAKE2b-512 digest ("ED").
std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy,
                      const std::string& trusted_comment = "release");

std::string to_base64(const std::string& bytes);
std::string from_base64(const std::string& text);
std::vector<std::uint8_t> bytes_of(const std::string& text);

}  // namespace orm::test
