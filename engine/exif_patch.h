#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/metadata_copy.h"

enum class ExifPatchResult {
    Patched,    // the block now carries the settings
    Unreadable, // no TIFF header or no readable first directory: the block is left as it was
    DoesNotFit, // a tag had to be added and the grown block would exceed `maxSize`
};

// Sets the resolution (and, after auto-rotate, the orientation) in the first
// directory of an Exif block's TIFF structure (the bytes after "Exif\0\0"),
// each as one SHORT. An entry that is there is rewritten where it stands, so
// every other byte and offset (maker notes, thumbnail) stays as the camera
// wrote it. A resolution tag the directory lacks is added by appending a copy
// of the directory with the new entries and pointing the header at it: nothing
// else moves. An orientation the source lacks is not added.
[[nodiscard]] ExifPatchResult PatchExif(std::vector<uint8_t>* tiff,
                                        const MetadataSettings& settings, size_t maxSize);

// Removes the colour profile tag (InterColorProfile) from the first directory
// of an Exif block's TIFF structure unless its profile describes pixels of
// `components` channels (IccProfileFits): viewers would read the output's
// pixels through it. The entries after it move up one place; no other byte
// moves. A block whose first directory cannot be read is left as it is.
void DropUnfittingColourProfile(std::vector<uint8_t>* tiff, int components);

// A TIFF structure that holds only the two resolution tags (little-endian),
// for a source without a usable Exif block.
std::vector<uint8_t> ResolutionOnlyExif(const MetadataSettings& settings);
