#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

class CxImage;
class ImageCodec;
class PageDecoder;

// The pages of one file loaded one after another: the file is read once and,
// where its format allows (TIFF), kept open with each page reached directly,
// so that a page costs the same however many come before it.
class CxPageReader {
public:
    CxPageReader();
    ~CxPageReader();
    CxPageReader(const CxPageReader&) = delete;
    CxPageReader& operator=(const CxPageReader&) = delete;

    // Reads the file as CxImage::Load does; false when it cannot be read.
    bool Open(const QString& path);
    // As image.Load(path, imagetype) would: page image.GetFrame() of the file.
    bool Load(CxImage& image, uint32_t imagetype);

private:
    QByteArray m_bytes;
    const ImageCodec* m_codec = nullptr; // the codec m_pages belongs to
    std::unique_ptr<PageDecoder> m_pages;
};
