// Reads fuzzer input bytes as sizes, choices and payload: integers come from the front of the
// input, the payload is the rest. Exhausted input reads as zeros, so every input is valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // An integer in lo..hi (inclusive) from the next bytes.
    int range(int lo, int hi) {
        if (hi <= lo) return lo;
        uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        uint64_t v = 0;
        for (uint64_t s = span - 1; s > 0; s >>= 8) v = (v << 8) | next();
        return static_cast<int>(lo + static_cast<int64_t>(v % span));
    }
    bool flag() { return next() & 1; }
    // Exactly n bytes: what is left of the input, repeated cyclically, or zeros when none is left.
    std::vector<unsigned char> bytes(size_t n) {
        std::vector<unsigned char> out(n);
        size_t left = size_ - pos_;
        for (size_t i = 0; i < n; ++i) out[i] = left ? data_[pos_ + i % left] : 0;
        pos_ = size_;
        return out;
    }
    size_t remaining() const { return size_ - pos_; }

private:
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
