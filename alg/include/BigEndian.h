// Big-endian storage for the fields of records whose byte layout is shared
// with the host or written to a device: the bytes in memory are high byte
// first whatever the host's own order, and the value reads and writes as a
// plain integer.
#pragma once
#include <cstdint>

template <typename T, int N>
class BigEndianField {
public:
    constexpr BigEndianField() : b_{} {}
    constexpr BigEndianField(T v) : b_{} { Set(v); }  // NOLINT: reads like the integer
    constexpr operator T() const {                    // NOLINT
        T v = 0;
        for (int i = 0; i < N; ++i) v = static_cast<T>((v << 8) | b_[i]);
        return v;
    }
    constexpr BigEndianField& operator=(T v) {
        Set(v);
        return *this;
    }

private:
    constexpr void Set(T v) {
        for (int i = N - 1; i >= 0; --i) {
            b_[i] = static_cast<uint8_t>(v & 0xFF);
            v = static_cast<T>(v >> 8);
        }
    }
    uint8_t b_[N];
};

using BE16 = BigEndianField<uint16_t, 2>;
using BE32 = BigEndianField<uint32_t, 4>;

// Byte-order helpers for composing device bytes.
inline void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
