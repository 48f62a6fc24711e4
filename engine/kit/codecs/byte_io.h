#pragma once

// Byte-order reading and writing for the codecs that parse their headers
// themselves. Callers check the bounds first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

inline uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint16_t Be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

inline uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// In the byte order a TIFF or Exif header names: little ("II") or big ("MM").
inline uint16_t Get16(const uint8_t* p, bool little)
{
    return little ? Le16(p) : Be16(p);
}

inline uint32_t Get32(const uint8_t* p, bool little)
{
    return little ? Le32(p) : Be32(p);
}

inline void Put16(uint8_t* p, uint16_t v, bool little)
{
    p[little ? 0 : 1] = uint8_t(v);
    p[little ? 1 : 0] = uint8_t(v >> 8);
}

inline void Put32(uint8_t* p, uint32_t v, bool little)
{
    for (int i = 0; i < 4; ++i)
        p[little ? i : 3 - i] = uint8_t(v >> (8 * i));
}

// Appends the low 16 or the 32 bits of v, least significant byte first.
inline void AppendLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    AppendLe16(out, v & 0xFFFF);
    AppendLe16(out, v >> 16);
}

inline void StoreBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// True when all the bytes reached the file.
[[nodiscard]] inline bool WriteBytes(FILE* file, const uint8_t* data, size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}

[[nodiscard]] inline bool WriteBytes(FILE* file, const std::vector<uint8_t>& bytes)
{
    return WriteBytes(file, bytes.data(), bytes.size());
}
