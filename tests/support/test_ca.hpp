// SPDX-License-Identifier: Apache-2.0
#pragma once
// A certificate authority made for one test run with openssl, and a server certificate it
// signed for 127.0.0.1 and localhost. Keys live only in the given folder, never in the tree.

#include <filesystem>

namespace orm::test {

struct TestCa {
    // Throws when openssl fails.
    explicit TestCa(const std::filesystem::path& folder);

    std::filesystem::path ca_file;    // the CA certificate (PEM): a trust store of one
    std::filesystem::path cert_file;  // the server certificate (PEM)
    std::filesystem::path key_file;   // its private key (PEM)
};

}  // namespace orm::test
