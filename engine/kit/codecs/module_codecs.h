#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/kit/codecs/codec.h"

// The codecs whose libraries are large and seldom needed (JPEG 2000, MNG/JNG,
// camera raw, WMF) live in a module beside the kit, loaded the first time one
// of them decodes or encodes: a process that never meets such a file never
// loads those libraries. Detection needs only their signatures, kept here.
bool ProbeJp2(const uint8_t* data, size_t size);
bool ProbeJpc(const uint8_t* data, size_t size);
bool ProbeMng(const uint8_t* data, size_t size);
bool ProbeRaw(const uint8_t* data, size_t size);
bool ProbeWmf(const uint8_t* data, size_t size);
// What decoding takes, from the head of the file, as ImageCodec::peekDecodeBytes.
[[nodiscard]] bool PeekJp2Bytes(const uint8_t* data, size_t size, uint64_t* bytes);
[[nodiscard]] bool PeekJpcBytes(const uint8_t* data, size_t size, uint64_t* bytes);
[[nodiscard]] bool PeekWmfBytes(const uint8_t* data, size_t size, uint64_t* bytes);
// True when OpenJPEG would make more tile structures for the file than any
// real one needs (or its size cannot be read): refused before it reads them.
[[nodiscard]] bool Jpeg2000Refused(const uint8_t* data, size_t size, bool boxed);
// What libwmf holds of the bitmaps of the metafile's records; none when a
// record's bitmap says more than the record can carry (refused).
[[nodiscard]] std::optional<uint64_t> WmfBitmapBytes(const uint8_t* data, size_t size);
// MNG's figure from every chunk header of the file, read through `read`: the
// images inside can lie far past the head.
[[nodiscard]] std::optional<uint64_t> PeekMngFileBytes(const ReadFileAt& read, uint64_t fileBytes);

inline constexpr char kCodecModuleName[] = "libkadrel_codec_module.so";
// The module's entry: the codec of a format id it serves, or null.
inline constexpr char kCodecModuleEntry[] = "KadrelModuleCodec";
using CodecModuleEntry = const ImageCodec* (*)(uint32_t formatId);
