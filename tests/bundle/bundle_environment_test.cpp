// SPDX-License-Identifier: Apache-2.0
#include "bundle/core/bundle_environment.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks when a program should warn that APPDIR or APPIMAGE is set although it does not run from a
// mounted bundle. Each table row becomes a separately named test that passes an executable path, a
// temporary directory and the two optional values to one function. The result is either empty or
// exactly this text, so a change of wording there has to be repeated here.
constexpr const char* warning =
    "`APPDIR` or `APPIMAGE` environment variable found but this application was not detected as "
    "an AppImage; this might be a security issue.";

struct Case {
    const char* name;
    const char* executable;
    const char* temp_dir;
    // An unset variable is nullopt and one set to nothing is an empty string. The two must stay
    // distinct, because the EmptyValueCountsAsSet row expects a warning for the latter.
    std::optional<std::string> appdir;
    std::optional<std::string> appimage;
    bool warns;
};

// A mount is recognised by the temporary directory followed directly by /.mount_ in the
// executable's path. With /tmp, the path /tmp/.mount_x/usr/bin/... is quiet, but
// /tmpx/.mount_x/... and /tmp/.mounted/... both warn.
const Case cases[] = {
    {"NeitherSet", "/opt/app/ormentaplan-desktop", "/tmp", std::nullopt, std::nullopt, false},
    {"AppImageSetOutsideMount", "/opt/app/ormentaplan-desktop", "/tmp", std::nullopt,
     "/home/u/Ormentaplan.AppImage", true},
    {"AppDirSetOutsideMount", "/home/u/Ormentaplan.AppDir/usr/bin/ormentaplan-desktop", "/tmp",
     "/home/u/Ormentaplan.AppDir", std::nullopt, true},
    {"EmptyValueCountsAsSet", "/opt/app/ormentaplan-desktop", "/tmp", "", std::nullopt, true},
    {"BothSetInsideMount", "/tmp/.mount_Orm1a2b/usr/bin/ormentaplan-desktop", "/tmp",
     "/tmp/.mount_Orm1a2b", "/home/u/Ormentaplan.AppImage", false},
    {"MountUnderCustomTempDir", "/run/user/1000/t/.mount_x/usr/bin/ormentaplan-desktop",
     "/run/user/1000/t", std::nullopt, "/a.AppImage", false},
    {"MountUnderAnotherTempDir", "/tmp/.mount_x/usr/bin/ormentaplan-desktop", "/var/tmp",
     std::nullopt, "/a.AppImage", true},
    {"MountPrefixMustFollowTempDir", "/tmpx/.mount_x/usr/bin/ormentaplan-desktop", "/tmp",
     std::nullopt, "/a.AppImage", true},
    {"HiddenFolderIsNotAMount", "/tmp/.mounted/usr/bin/ormentaplan-desktop", "/tmp", std::nullopt,
     "/a.AppImage", true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case; without it a failing parameter is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class BundleEnvironmentCheck : public testing::TestWithParam<Case> {};

TEST_P(BundleEnvironmentCheck, WarnsOnlyWhenAValueIsSetOutsideAMountedBundle) {
    const Case& c = GetParam();
    auto result = orm::check_bundle_environment(c.executable, c.temp_dir, c.appdir, c.appimage);
    if (c.warns) {
        // A fatal assertion, because the next line dereferences the optional.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, warning);
    } else {
        EXPECT_FALSE(result.has_value()) << *result;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BundleEnvironmentCheck, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             // GoogleTest requires these names to be unique and made of letters
                             // and digits, which limits what a row's name may contain.
                             return param.param.name;
                         });

}  // namespace
