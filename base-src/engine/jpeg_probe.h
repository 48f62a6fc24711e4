#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "engine/process_image.h"

// The frame size a JPEG file declares, read from its markers without decoding.
// Nothing when the file is not a JPEG or its markers end before a frame header.
std::optional<SourceSize> ProbeJpegSize(const QString& path);
