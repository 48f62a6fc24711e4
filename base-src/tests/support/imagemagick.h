#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

// ImageMagick as the independent reader in tests. /usr/bin is named on
// purpose: some machines put a stand-in `convert` earlier on the PATH.

struct RgbaPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba; // top-down rows, 4 bytes a pixel: red, green, blue, alpha

    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Decodes the file (its first frame) with ImageMagick. False when it cannot.
bool ReadWithImageMagick(const QString& path, RgbaPixels* out);

// Runs /usr/bin/<tool> with the arguments; returns its standard output, or
// an empty text when it fails.
QString RunImageMagick(const QString& tool, const QStringList& args);

// identify -format for the file, e.g. "%m %w %h %x %y".
QString IdentifyFormat(const QString& path, const QString& format);
