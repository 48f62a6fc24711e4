#pragma once

#include <cstdint>
#include <memory>

#include <QString>

class CxImage;
class CxSourceFile;

// The pages of one file loaded one after another: the file is opened once
// and, where its format allows (TIFF), read as each page needs it with each
// page reached directly, so that a page costs the same however many come
// before it and the file is never held whole.
class CxPageReader {
public:
    CxPageReader();
    ~CxPageReader();
    CxPageReader(const CxPageReader&) = delete;
    CxPageReader& operator=(const CxPageReader&) = delete;

    // Opens the file as CxImage::Load does; false when it cannot be read.
    bool Open(const QString& path);
    // As image.Load(path, imagetype) would: page image.GetFrame() of the file.
    bool Load(CxImage& image, uint32_t imagetype);

private:
    std::unique_ptr<CxSourceFile> m_file;
};
