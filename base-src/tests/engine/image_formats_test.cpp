/*
 * Checks format selection: FormatFromExtension maps a name to a format id, SelectedOutputFormat
 * and OutputExtension combine an output-format entry with the source path, GetSelectedOutputFormat
 * takes the entry from a host, and SplitPath breaks a path into drive, folder, name and extension.
 */
#include <gtest/gtest.h>

#include "engine/image_formats.h"
#include "engine/path_parts.h"
#include "fake_conversion_host.h"

namespace {

struct ExtensionCase {
    const char* text;
    int32_t id;
};

TEST(FormatFromExtension, MapsTheLastDotsThreeCharacters)
{
    // Only the three characters after the last dot are compared, case-folded. "photo.jpeg" is read
    // as "jpe", "scan.TIFF" as "TIF" and "a.jpg " as "jpg". "name.jp" and "a.ppm." give too little
    // to match and yield 0.
    const ExtensionCase cases[] = {
        {"photo.JPG", 3},
        {"photo.jpeg", 3},
        {"x.jfif", 3},
        {"x.jpe", 3},
        {"scan.TIFF", 6},
        {"shot.Cr2", 19},
        {"icon.cur", 5},
        {"a.ico", 5},
        {"a.bmp", 1},
        {"a.gif", 2},
        {"a.png", 4},
        {"a.tga", 7},
        {"a.pcx", 8},
        {"a.wbmp", 9},
        {"a.wmf", 10},
        {"a.emf", 10},
        {"a.jp2", 11},
        {"a.j2k", 11},
        {"a.jpc", 12},
        {"a.j2c", 12},
        {"a.pgx", 13},
        {"a.pnm", 14},
        {"a.pgm", 14},
        {"a.ppm", 14},
        {"a.ras", 15},
        {"a.mng", 17},
        {"a.jng", 17},
        {"a.ska", 18},
        {"a.nef", 19},
        {"a.3FR", 19},
        {"a.x3f", 19},
        {"a.orf", 19},
        {"a.sr2", 19},
        {"a.dng", 19},
        {"name", 0},
        {"name.", 0},
        {"name.jp", 0},
        {"archive.tar", 0},
        {"", 0},
        {".png", 4},
        // The last dot of the whole text decides, even inside a folder name.
        {"/my.pics/name", 0},
        {"/a.bmp/name", 1},
        // Only A to Z are folded; the piece must equal an entry exactly.
        {"a.jpg ", 3},
        {"a. jpg", 0},
        {"a.ppm.", 0},
    };
    for (const ExtensionCase& c : cases)
        EXPECT_EQ(FormatFromExtension(QString::fromUtf8(c.text)), c.id) << c.text;
}

struct EntryCase {
    const char* entry;
    const char* path;
    int32_t format;
    const char* sourceExtension;
    const char* extension;
};

TEST(FormatEntry, SelectsFormatAndExtension)
{
    // A named entry alone decides the format, whatever the source. "Use the original format" and
    // an empty entry take format and extension from the source, so "/in/a.xyz" gives 0 and ".xyz".
    const EntryCase cases[] = {
        {"JPG (*.jpg) JPEG Bitmap", "/in/a.png", 3, ".png", ".jpg"},
        {"GIF (*.gif) CompuServe Bitmap", "/in/a.png", 2, ".png", ".gif"},
        {"BMP (*.bmp) Windows Bitmap", "/in/a.png", 1, ".png", ".bmp"},
        {"PNG (*.png) Portable Network Graphics", "/in/a.jpg", 4, ".jpg", ".png"},
        {"PCX (*.pcx) PaintBrush", "/in/a.jpg", 8, ".jpg", ".pcx"},
        {"TIF (*.tif) TIFF Bitmap", "/in/a.jpg", 6, ".jpg", ".tif"},
        {"TIF (*.tif) TIFF Bitmap", "/in/noext", 6, "", ".tif"},
        {"TGA (*.tga) TARGA Image", "/in/a.jpg", 7, ".jpg", ".tga"},
        {"Use the original format", "/in/a.png", 4, ".png", ".png"},
        {"Use the original format", "/in/B.JPEG", 3, ".JPEG", ".JPEG"},
        {"Use the original format", "/in/a.xyz", 0, ".xyz", ".xyz"},
        {"", "/in/a.png", 4, ".png", ".png"},
        // Another language's text: the id by its first three letters, the
        // extension by its first dot as it stands.
        {"JPG (*.JPG) JPEG-Bild", "/in/a.png", 3, ".png", ".JPG"},
    };
    for (const EntryCase& c : cases) {
        const QString entry = QString::fromUtf8(c.entry);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(SelectedOutputFormat(entry, path), c.format) << c.entry << " " << c.path;
        // SplitPath gives the source extension with its dot and case, and OutputExtension falls
        // back to it.
        EXPECT_EQ(SplitPath(path).extension, QString::fromUtf8(c.sourceExtension)) << c.path;
        EXPECT_EQ(OutputExtension(entry, QString::fromUtf8(c.sourceExtension)),
                  QString::fromUtf8(c.extension))
            << c.entry;
    }
}

TEST(FormatEntry, ReadsTheHostsEntryAtEveryCall)
{
    FakeConversionHost host;
    host.format = QStringLiteral("TIF (*.tif) TIFF Bitmap");
    // Changing the host's entry between calls changes the result, so nothing is kept from an
    // earlier call.
    EXPECT_EQ(GetSelectedOutputFormat(host, QStringLiteral("/a/b.png")), 6);
    host.format = QStringLiteral("Use the original format");
    EXPECT_EQ(GetSelectedOutputFormat(host, QStringLiteral("/a/b.png")), 4);
}

TEST(SplitPath, SplitsLikeThePlatformSplitter)
{
    const PathParts p = SplitPath(QStringLiteral("/Photos/2009/a.b.JPG"));
    // The drive is empty here; the folder keeps its trailing slash and the name keeps every dot
    // but the last.
    EXPECT_EQ(p.drive, QString());
    EXPECT_EQ(p.folder, QStringLiteral("/Photos/2009/"));
    EXPECT_EQ(p.name, QStringLiteral("a.b"));
    EXPECT_EQ(p.extension, QStringLiteral(".JPG"));
    // FormatFromExtension looks at the last dot of the whole text, but SplitPath takes the
    // extension only from the file name, so the dot in "my.pics" stays in the folder.
    const PathParts q = SplitPath(QStringLiteral("/my.pics/name"));
    EXPECT_EQ(q.folder, QStringLiteral("/my.pics/"));
    EXPECT_EQ(q.name, QStringLiteral("name"));
    EXPECT_EQ(q.extension, QString());
}

} // namespace
