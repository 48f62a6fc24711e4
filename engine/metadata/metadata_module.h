#pragma once

#include "engine/metadata_copy.h"

// The module beside the engine's library that does the metadata step, and its
// entry, which does what CopyMetadata promises for the source file's bytes;
// `outputComponents` is what the frame header of `jpeg` declares.
inline constexpr char kMetadataModuleName[] = "libkadrel_metadata_module.so";
inline constexpr char kMetadataModuleEntry[] = "KadrelCopyMetadata";
using MetadataModuleEntry = bool (*)(const uint8_t* source, size_t sourceSize, const uint8_t* jpeg,
                                     size_t size, const MetadataSettings& settings,
                                     int outputComponents, QByteArray* out);
