// SPDX-License-Identifier: Apache-2.0
// Which message catalogues the bundled program reads from its bundle.

#include "bundle/core/bundle_catalogues.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orm {
namespace {

// Feeds each table row to a catalogue or bundle-location function and compares the yes-or-no
// answer, so the rules are pinned without an installed bundle. The first test decides between
// system and bundled message files, with a lambda over a set of paths in place of the file system.
// The second checks whether an executable lies inside the folder named by APPDIR. Failures print
// the row's description or its paths, since all rows share one assertion.
TEST(BundleCatalogues, TheSystemsOwnWinAndTheBundleFillsTheGap) {
    const std::vector<std::string> german{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"};
    struct Case {
        const char* what;
        std::vector<std::string> languages;
        std::set<std::string> files;
        // True only when the bundle's catalogue should be used. With languages fr, de, C and only
        // the bundled de file present, fr is found nowhere and de is found in the bundle, so the
        // answer is true.
        bool bundled;
    };
    const Case cases[] = {
        {"no engine on the machine",
         german,
         {"/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"},
         true},
        {"the machine has its own",
         german,
         {"/usr/share/locale/de/LC_MESSAGES/gtk30.mo",
          "/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"},
         false},
        {"a more exact language of the system's comes first",
         german,
         {"/usr/share/locale/de_DE/LC_MESSAGES/gtk30.mo",
          "/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"},
         false},
        {"a French user keeps the system's French",
         {"fr_FR", "fr", "de", "C"},
         {"/usr/share/locale/fr/LC_MESSAGES/gtk30.mo",
          "/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"},
         false},
        {"a later language the bundle has",
         {"fr", "de", "C"},
         {"/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"},
         true},
        {"untranslated", {"C"}, {"/app/usr/share/locale/de/LC_MESSAGES/gtk30.mo"}, false},
        {"nobody has it", german, {}, false},
        {"no path out of the folders", {"../../etc", "de"}, {}, false},
    };
    for (const auto& c : cases) {
        // Paths are matched as exact strings, so a row must spell the whole path as the function
        // builds it, including the LC_MESSAGES folder and the .mo ending.
        const auto exists = [&](const std::string& path) { return c.files.contains(path); };
        EXPECT_EQ(use_bundled_catalogue("gtk30", c.languages, system_locale_dir,
                                        "/app/usr/share/locale", exists),
                  c.bundled)
            << c.what;
    }
}

TEST(BundleCatalogues, OnlyTheBundleTheProgramRunsFromGivesItsWebProcessesCode) {
    struct Case {
        const char* executable;
        const char* appdir;
        bool ours;
    };
    // The match has to end at a folder boundary: /tmp/.mount_abc is a plain text prefix of
    // /tmp/.mount_abcd, yet that row expects false. A trailing slash on APPDIR changes nothing,
    // while a relative, empty or root APPDIR never matches.
    const Case cases[] = {
        {"/tmp/.mount_abc/usr/bin/ormentaplan-desktop", "/tmp/.mount_abc", true},
        {"/tmp/.mount_abc/usr/bin/ormentaplan-desktop", "/tmp/.mount_abc/", true},
        // Another bundle's APPDIR, inherited by a program started from it.
        {"/usr/bin/ormentaplan-desktop", "/tmp/.mount_xyz", false},
        {"/tmp/.mount_abcd/usr/bin/ormentaplan-desktop", "/tmp/.mount_abc", false},
        {"/tmp/.mount_abc/usr/bin/ormentaplan-desktop", "relative/.mount_abc", false},
        {"/usr/bin/ormentaplan-desktop", "/", false},
        {"/usr/bin/ormentaplan-desktop", "", false},
        {"", "/tmp/.mount_abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runs_from_bundle(c.executable, c.appdir), c.ours)
            << c.executable << " in " << c.appdir;
    }
}

}  // namespace
}  // namespace orm
