/*
 * Builds inputs whose decoding work grows with a count they repeat: a GIF of many identical
 * one-pixel frames, and a progressive JPEG padded with extra copies of its last scan. ManyScanJpeg
 * encodes with libjpeg into memory, then calls CountJpegScans, a walk over the segment markers, to
 * learn how many scans the encoder made before inserting the copies ahead of the trailing end
 * marker.
 */
#include "kit/hostile_files.h"

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

QByteArray ManyFrameGif(uint32_t frames)
{
    // Screen 1 x 1 with a table of two colours, black and white.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19);
    // At 0,0, 1 x 1, no local table; minimum code size 2; one block of the
    // codes clear, 0, end (3 bits each); the block terminator.
    const QByteArray frame("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    // Header, frames times 15 bytes and the one trailer byte; for 1000 frames that is 19 + 15000 +
    // 1 = 15020 bytes, computed in qsizetype rather than 32 bits.
    gif.reserve(gif.size() + qsizetype(frames) * frame.size() + 1);
    for (uint32_t i = 0; i < frames; ++i)
        gif += frame;
    return gif + QByteArray(1, '\x3B');
}

int CountJpegScans(const QByteArray& jpeg)
{
    const auto* d = reinterpret_cast<const uint8_t*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    int scans = 0;
    // Starts past the two-byte start marker and reads a segment only while its marker and two-byte
    // length lie inside the data.
    for (qsizetype pos = 2; pos + 4 <= size;) {
        // A byte that is no marker where one is due gives -1, so a caller can tell unreadable
        // input from a count.
        if (d[pos] != 0xFF)
            return -1;
        const uint8_t marker = d[pos + 1];
        if (marker == 0xD9)
            break;
        // The big-endian length counts its own two bytes, so after a scan header pos lands on the
        // first entropy-coded byte.
        pos += 2 + ((d[pos + 2] << 8) | d[pos + 3]);
        if (marker != 0xDA)
            continue;
        ++scans;
        // Entropy-coded data up to the next marker that is neither a stuffed
        // zero nor a restart.
        while (pos + 1 < size &&
               !(d[pos] == 0xFF && d[pos + 1] != 0 && (d[pos + 1] < 0xD0 || d[pos + 1] > 0xD7)))
            ++pos;
    }
    return scans;
}

QByteArray ManyScanJpeg(uint32_t side, int scans)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and fills out and size at finish, which is why it
    // is freed after copying.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = side;
    cinfo.image_height = side;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(side);
    while (cinfo.next_scanline < side) {
        for (uint32_t x = 0; x < side; ++x)
            row[x] = uint8_t((x ^ cinfo.next_scanline) * 7);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    const int made = CountJpegScans(jpeg);
    const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = jpeg.size() - 2; // EOI
    // Gives an empty array when the walk failed, when fewer scans are asked for than the encoder
    // made, or when no scan marker exists.
    if (made < 1 || scans < made || lastScan < 0)
        return {};
    // From the last scan marker up to the two-byte end marker: that scan's header and its
    // entropy-coded data.
    const QByteArray repeated = jpeg.mid(lastScan, end - lastScan);
    QByteArray more;
    more.reserve(repeated.size() * (scans - made));
    for (int i = made; i < scans; ++i)
        more += repeated;
    // Inserting before the end marker keeps the file terminated; when scans equals made nothing is
    // added.
    return jpeg.insert(end, more);
}
