#include "engine/jpeg_probe.h"

#include <cstdio>
#include <memory>

#include "platform/regular_file.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

int ReadByte(std::FILE* f)
{
    return std::fgetc(f);
}

int ReadWord(std::FILE* f)
{
    const int hi = std::fgetc(f);
    const int lo = std::fgetc(f);
    return (hi < 0 || lo < 0) ? -1 : (hi << 8) | lo;
}

bool IsFrameHeader(int marker)
{
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

std::optional<SourceSize> ProbeJpegSize(const QString& path)
{
    UniqueFd fd = OpenRegularFile(path);
    if (!fd.IsValid())
        return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.Get(), "rb"));
    if (!file)
        return std::nullopt;
    fd.Release();
    std::FILE* f = file.get();
    if (ReadByte(f) != 0xFF || ReadByte(f) != 0xD8)
        return std::nullopt;

    // Every segment moves the file position forward, so the walk ends.
    for (int segments = 0; segments < 4096; ++segments) {
        int c = ReadByte(f);
        if (c != 0xFF)
            return std::nullopt;
        int marker;
        do
            marker = ReadByte(f);
        while (marker == 0xFF);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // end of image or scan data before any frame header
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a length
        const int length = ReadWord(f);
        if (length < 2)
            return std::nullopt;
        if (IsFrameHeader(marker)) {
            if (length < 7 || ReadByte(f) < 0)
                return std::nullopt;
            const int height = ReadWord(f);
            const int width = ReadWord(f);
            if (height <= 0 || width <= 0)
                return std::nullopt; // a height given later (DNL) is not worth the trouble
            return SourceSize{uint32_t(width), uint32_t(height)};
        }
        if (std::fseek(f, length - 2, SEEK_CUR) != 0)
            return std::nullopt;
    }
    return std::nullopt;
}
