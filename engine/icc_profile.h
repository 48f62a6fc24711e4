#pragma once

#include <cstddef>
#include <cstdint>

// Whether a colour profile describes pixels of `components` channels: its
// data colour space is RGB for three, grey for one. `start` holds the first
// `startSize` bytes of the profile, `wholeSize` bytes of it are at hand in
// all. A profile too short for its header and tag count, without the profile
// file signature, or declaring more bytes than there are, fits nothing.
bool IccProfileFits(const uint8_t* start, size_t startSize, size_t wholeSize, int components);
