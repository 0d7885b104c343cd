// SPDX-License-Identifier: Apache-2.0
#pragma once
// Window placement arithmetic, kept free of GTK so it can be checked with any monitor layout.

#include <optional>

namespace orm {

struct LogicalSize {
    double width = 0;
    double height = 0;
};
struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
};
struct LogicalPoint {
    double x = 0;
    double y = 0;
};

struct SizeConstraints {
    std::optional<double> min_width, min_height, max_width, max_height;
};

LogicalSize clamp_size(LogicalSize size, const SizeConstraints& constraints);

// Centres a window of `size` in the monitor's work area, computing in physical pixels the way
// the monitor sees them, and returns the logical position.
LogicalPoint center_in_work_area(LogicalSize size, const SizeConstraints& constraints,
                                 const LogicalRect& work_area, double scale_factor);

}  // namespace orm
