// SPDX-License-Identifier: Apache-2.0
#include "tests/support/test_ca.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orm::test {

namespace {

// Makes a throwaway certificate authority and a server certificate by running openssl through the
// shell. The constructor creates the CA first, then the server's key and signing request, and last
// signs that request with the CA, so each command relies on files from earlier ones. A non-zero
// exit throws and ends the sequence. The output of openssl is discarded, so the exception carries
// only the command.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("test CA: command failed: " + command);
    }
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

TestCa::TestCa(const std::filesystem::path& folder)
    : ca_file(folder / "ca.pem"),
      cert_file(folder / "server.pem"),
      key_file(folder / "server.key") {
    std::filesystem::create_directories(folder);
    const auto ca_key = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    {
        // The stream's scope ends before openssl runs, so the text is flushed to disk by the time
        // it is read.
        std::ofstream out(extensions);
        out << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    }
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509 " + ec + " -keyout " + quoted(ca_key) + " -out " + quoted(ca_file) +
        " -days 2 -subj '/CN=Ormentaplan Test CA'"
        " -addext 'basicConstraints=critical,CA:TRUE'"
        " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
    run("openssl req " + ec + " -keyout " + quoted(key_file) + " -out " + quoted(request) +
        " -subj '/CN=127.0.0.1'");
    run("openssl x509 -req -in " + quoted(request) + " -CA " + quoted(ca_file) + " -CAkey " +
        quoted(ca_key) + " -CAcreateserial -days 2 -out " + quoted(cert_file) + " -extfile " +
        quoted(extensions));
}

}  // namespace orm::test
