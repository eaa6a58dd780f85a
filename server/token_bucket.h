// A budget of events that refills at a steady rate up to a burst: the new
// connections one address may open (admission.cpp) and the messages one
// connection may send (connections.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

struct TokenBucket {
    double ratePerSecond;          // tokens added per second
    double burst;                  // the most it holds
    double tokens = burst;         // events allowed now
    uint64_t updatedAtMs = 0;      // when tokens was last brought up to date (monotonic)
};

// Brings the bucket up to date: what the time since the last refill added,
// up to the burst.
inline void refillBucket(TokenBucket& bucket, uint64_t now) {
    if (now <= bucket.updatedAtMs) return;
    bucket.tokens = std::min(bucket.burst, bucket.tokens + static_cast<double>(now - bucket.updatedAtMs) *
                                                               bucket.ratePerSecond / 1000.0);
    bucket.updatedAtMs = now;
}

inline bool bucketHasToken(const TokenBucket& bucket) { return bucket.tokens >= 1.0; }
inline void spendBucketToken(TokenBucket& bucket) { bucket.tokens -= 1.0; }
inline bool bucketIsFull(const TokenBucket& bucket) { return bucket.tokens >= bucket.burst; }
// Milliseconds until the bucket holds a whole token again (rounded up; 0
// when it holds one).
inline uint64_t msUntilBucketToken(const TokenBucket& bucket) {
    if (bucketHasToken(bucket)) return 0;
    return static_cast<uint64_t>((1.0 - bucket.tokens) * 1000.0 / bucket.ratePerSecond) + 1;
}
