// Cutting a byte stream into frames (wire/frames.h), as the client, the
// server and the load programs read it. Splitting across passes: tests/protocol.
#include <gtest/gtest.h>

#include <vector>

#include "wire/frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Frames, AFrameIsCompleteOnceAllTheBytesItsFourthByteCountsArrived) {
    const Bytes frame{0xFF, 0x12, 0x01, 3, 0, 12, 4, 0xEE};
    EXPECT_EQ(completeFrameSize(frame.data(), 0), 0u);
    EXPECT_EQ(completeFrameSize(frame.data(), 3), 0u);     // part of the header
    EXPECT_EQ(completeFrameSize(frame.data(), 6), 0u);     // part of the message
    EXPECT_EQ(completeFrameSize(frame.data(), 7), 7u);     // bytes 0..2 are no part of the length
    EXPECT_EQ(completeFrameSize(frame.data(), 8), 7u);
    const Bytes empty{0, 0, 0, 0};
    EXPECT_EQ(completeFrameSize(empty.data(), 4), 4u);
}

TEST(Frames, AnyNonzeroHighLengthByteIsOverTheLimit) {
    EXPECT_FALSE(frameLengthOverLimit(Bytes{0, 0, 0, 255}.data()));
    EXPECT_TRUE(frameLengthOverLimit(Bytes{1, 0, 0, 0}.data()));
    EXPECT_TRUE(frameLengthOverLimit(Bytes{0, 1, 0, 0}.data()));
    EXPECT_TRUE(frameLengthOverLimit(Bytes{0, 0, 1, 0}.data()));
}

}  // namespace
