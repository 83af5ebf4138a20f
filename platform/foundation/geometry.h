// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry records in points, double precision, and the text range in UTF-16 code units.
#pragma once

#include <cstdint>

struct CGPoint {
  double x = 0;
  double y = 0;
};
struct CGSize {
  double width = 0;
  double height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct CFRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

inline constexpr CGRect NSZeroRect{};

inline CGRect CGRectMake(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// The platform's point-in-rectangle test: left and bottom edges inside, right and top outside.
inline bool NSPointInRect(CGPoint p, CGRect r) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}
