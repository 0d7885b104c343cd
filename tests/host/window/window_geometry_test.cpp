// SPDX-License-Identifier: Apache-2.0
#include "host/window/core/window_geometry.hpp"

#include <gtest/gtest.h>

namespace orm {
namespace {

// Checks the size and placement arithmetic of a window with tables of cases in logical pixels.
// clamp_size limits a requested size to optional bounds, and center_in_work_area places the window
// by the size that results from those bounds. This constraint, a minimum of 900 by 600 with no
// maximum, serves both tables.
const SizeConstraints main_window{900, 600, std::nullopt, std::nullopt};

TEST(WindowGeometry, CentresInTheWorkAreaAtEveryScale) {
    struct Case {
        const char* name;
        LogicalSize size;
        SizeConstraints constraints;
        LogicalRect work_area;  // logical pixels, as the monitor reports it
        double scale;
        LogicalPoint expected;
    };
    // Each coordinate is the work area's origin plus half the space left over: below a top panel,
    // y is 32 + (1048 - 800) / 2 = 156. An 800 wide request is centred as 900, so x is (1920 -
    // 900) / 2 = 510. An oversized window gets a negative offset, (1024 - 1280) / 2 = -128, and is
    // not moved back to the edge. Scale 2 leaves the logical point unchanged.
    const Case cases[] = {
        {"full HD", {1280, 800}, main_window, {0, 0, 1920, 1080}, 1, {320, 140}},
        {"full HD at scale 2", {1280, 800}, main_window, {0, 0, 1920, 1080}, 2, {320, 140}},
        {"top panel", {1280, 800}, main_window, {0, 32, 1920, 1048}, 1, {320, 156}},
        {"top panel at scale 2", {1280, 800}, main_window, {0, 32, 1920, 1048}, 2, {320, 156}},
        {"left dock", {1280, 800}, main_window, {48, 0, 1872, 1080}, 1, {344, 140}},
        {"primary right of another monitor",
         {1280, 800},
         main_window,
         {1920, 26, 2560, 1414},
         1,
         {2560, 333}},
        {"work area smaller than the window",
         {1280, 800},
         main_window,
         {0, 0, 1024, 768},
         1,
         {-128, -16}},
        {"below the minimum size", {800, 500}, main_window, {0, 0, 1920, 1080}, 1, {510, 240}},
        {"below the minimum size at scale 2",
         {800, 500},
         main_window,
         {0, 0, 1920, 1080},
         2,
         {510, 240}},
        {"above the maximum size",
         {3000, 2000},
         {std::nullopt, std::nullopt, 1600, 1000},
         {0, 0, 1920, 1080},
         1,
         {160, 40}},
    };
    for (const auto& c : cases) {
        const LogicalPoint p = center_in_work_area(c.size, c.constraints, c.work_area, c.scale);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.name;
        EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.name;
    }
}

TEST(WindowGeometry, ClampsToTheSizeConstraints) {
    struct Case {
        LogicalSize size;
        SizeConstraints constraints;
        LogicalSize expected;
    };
    // Width and height are limited independently: 3000 by 100 is cut to 1600 in width and raised
    // to 200 in height. A bound that is not set limits nothing, so 50 by 50 stays.
    const Case cases[] = {
        {{1280, 800}, main_window, {1280, 800}},
        {{800, 500}, main_window, {900, 600}},
        {{800, 900}, main_window, {900, 900}},
        {{3000, 2000}, {std::nullopt, std::nullopt, 1600, 1000}, {1600, 1000}},
        {{3000, 100}, {200, 200, 1600, 1000}, {1600, 200}},
        {{50, 50}, {}, {50, 50}},
    };
    for (const auto& c : cases) {
        const LogicalSize s = clamp_size(c.size, c.constraints);
        EXPECT_DOUBLE_EQ(s.width, c.expected.width);
        EXPECT_DOUBLE_EQ(s.height, c.expected.height);
    }
}

}  // namespace
}  // namespace orm
