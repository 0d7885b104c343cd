// SPDX-License-Identifier: Apache-2.0
#include "app/command_line.hpp"

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "build_version.hpp"
#include "features/updater/core/minisign.hpp"

namespace orm {

// Turns the command line into a choice and builds the texts for it, but prints nothing itself.
// read_command_line picks the request, and version_text or help_text then returns the whole output
// as one string. For a readable release key, version_text ends with the id that key_id_text
// formats. No state is kept between calls.
CommandLineRequest read_command_line(int argc, const char* const* argv) {
    if (argc != 2) return CommandLineRequest::run;
    const std::string_view argument = argv[1];
    if (argument == "--version") return CommandLineRequest::version;
    if (argument == "--help") return CommandLineRequest::help;
    return CommandLineRequest::run;
}

namespace {

constexpr const char* licence_line = "Licence: Apache License 2.0 (Apache-2.0)\n";

// minisign shows a key id as one little-endian 64-bit number in upper-case hex, unpadded.
std::string key_id_text(const updater::minisign::PublicKey& key) {
    std::uint64_t id = 0;
    // Going from the last byte to the first leaves byte 0 lowest: bytes 34 12 followed by zeros
    // print as 1234.
    for (std::size_t i = key.key_id.size(); i-- > 0;) id = (id << 8) | key.key_id[i];
    // Sixteen hex digits hold 64 bits; the seventeenth place is for the NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%" PRIX64, id);
    return text;
}

}  // namespace

std::string version_text(std::string_view updater_pubkey, std::string_view updater_endpoint) {
    std::string text = "Ormentaplan " + std::string(build_version) + "\n" + licence_line;
    if (!updater_endpoint.empty()) text += "Updates: " + std::string(updater_endpoint) + "\n";
    if (updater_pubkey.empty()) return text + "Updates: none (built without a release key)\n";
    std::optional<updater::minisign::PublicKey> key;
    if (const auto key_file = updater::minisign::decode_text(updater_pubkey)) {
        if (auto read = updater::minisign::read_public_key(*key_file)) key = *read;
    }
    // Text that does not decode and a key that does not parse both end here, so a bad key still
    // gives version output.
    if (!key) return text + "Updates: none (the release key does not read)\n";
    return text + "Updates: releases signed with the minisign key " + key_id_text(*key) + "\n";
}

std::string help_text(std::string_view program_name) {
    return "Usage: " + std::string(program_name) +
           " [LINK]\n"
           "\n"
           "Opens the Ormentaplan window. An ormentaplan: link given as the only argument is\n"
           "handed to the application.\n"
           "\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n";
}

}  // namespace orm
