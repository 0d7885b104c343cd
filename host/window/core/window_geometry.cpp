// SPDX-License-Identifier: Apache-2.0
#include "host/window/core/window_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace orm {

// Limits a window's size, then centres that size in a work area. Minimums are applied last and win
// over a smaller maximum: width 450 with maximum 400 and minimum 500 becomes 500.
LogicalSize clamp_size(LogicalSize size, const SizeConstraints& c) {
    if (c.max_width) size.width = std::min(size.width, *c.max_width);
    if (c.max_height) size.height = std::min(size.height, *c.max_height);
    if (c.min_width) size.width = std::max(size.width, *c.min_width);
    if (c.min_height) size.height = std::max(size.height, *c.min_height);
    return size;
}

LogicalPoint center_in_work_area(LogicalSize size, const SizeConstraints& constraints,
                                 const LogicalRect& work_area, double scale) {
    const LogicalSize clamped = clamp_size(size, constraints);
    // Whole physical pixels: at scale 1.5, a width of 801 gives 1201.5, rounded to 1202. In an
    // area 1280 wide at x 0, the offset is (1920 - 1202) / 2 = 359, returned as about 239.33.
    const double window_w = std::round(clamped.width * scale);
    const double window_h = std::round(clamped.height * scale);
    const double area_x = work_area.x * scale, area_y = work_area.y * scale;
    const double area_w = work_area.width * scale, area_h = work_area.height * scale;
    const double x = area_x + std::trunc((area_w - window_w) / 2);
    const double y = area_y + std::trunc((area_h - window_h) / 2);
    return {x / scale, y / scale};
}

}  // namespace orm
