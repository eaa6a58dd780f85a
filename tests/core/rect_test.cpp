// The two rectangle conventions at their edge pixels: every rectangle
// excludes its right and bottom edges, Button.rect includes all four.
#include <gtest/gtest.h>

#include <string>

#include "core/types.h"

namespace {

// Going by the cases below, R covers x 10..29 and y 20..39 under contains, with 30 and 40 as the
// first coordinates outside it.
constexpr Rect R{10, 20, 30, 40};

// Points one step outside on any side (9, 19, 31, 41) fail both tests. Only x = 30 or y = 40
// separates them, since containsInclusive takes those points and contains does not.
TEST(Rect, PointTestsDifferOnlyOnTheRightAndBottomEdges) {
    // One table row: a label for the trace, the point and the expected result of each test.
    struct Case {
        const char* where;
        int32_t x;
        int32_t y;
        bool exclusive;  // contains
        bool inclusive;  // containsInclusive
    };
    const Case cases[] = {
        {"top left corner", 10, 20, true, true},
        {"inside", 20, 30, true, true},
        {"last column before right", 29, 30, true, true},
        {"last row before bottom", 20, 39, true, true},
        {"right edge", 30, 30, false, true},
        {"bottom edge", 20, 40, false, true},
        {"bottom right corner", 30, 40, false, true},
        {"top right corner", 30, 20, false, true},
        {"bottom left corner", 10, 40, false, true},
        {"left of the left edge", 9, 30, false, false},
        {"above the top edge", 20, 19, false, false},
        {"right of the right edge", 31, 30, false, false},
        {"below the bottom edge", 20, 41, false, false},
    };
    for (const Case& c : cases) {
        // The trace labels every failure with the case name and its point, since both checks share
        // the same loop.
        SCOPED_TRACE(std::string(c.where) + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        EXPECT_EQ(contains(R, c.x, c.y), c.exclusive);
        EXPECT_EQ(containsInclusive(R, c.x, c.y), c.inclusive);
    }
}

// overlapsInclusive also counts rectangles that only touch: one ends (right
// or bottom) where the other begins.
TEST(Rect, InclusiveOverlapCountsTouchingEdges) {
    // One table row: a label, the rectangle compared with R and the expected result of each
    // overlap test.
    struct Case {
        const char* what;
        Rect other;
        bool exclusive;  // overlaps
        bool inclusive;  // overlapsInclusive
    };
    // Rect{29, 39, ...} shares exactly R's last column and row, so the two overlap even under the
    // exclusive rule. Any rectangle that begins at 30 or 40, or ends at 10 or 20, only touches R
    // and counts for overlapsInclusive alone. A gap of one pixel counts for neither test.
    const Case cases[] = {
        {"shares the corner pixel", Rect{29, 39, 50, 60}, true, true},
        {"begins at the right edge", Rect{30, 20, 50, 40}, false, true},
        {"begins at the bottom edge", Rect{10, 40, 30, 60}, false, true},
        {"ends at the left edge", Rect{0, 20, 10, 40}, false, true},
        {"ends at the top edge", Rect{10, 0, 30, 20}, false, true},
        {"touches only the bottom right corner", Rect{30, 40, 50, 60}, false, true},
        {"one column right of the right edge", Rect{31, 20, 50, 40}, false, false},
        {"one row below the bottom edge", Rect{10, 41, 30, 60}, false, false},
        {"one column left of the left edge", Rect{0, 20, 9, 40}, false, false},
        {"one row above the top edge", Rect{10, 0, 30, 19}, false, false},
        {"inside", Rect{15, 25, 16, 26}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(overlaps(R, c.other), c.exclusive);
        EXPECT_EQ(overlapsInclusive(R, c.other), c.inclusive);
        // Calling it with the arguments swapped must give the same answer.
        EXPECT_EQ(overlapsInclusive(c.other, R), c.inclusive);  // symmetric
    }
}

}  // namespace
