/*
 * Tests LocalFilesFromUriList, which turns a URI list into the local files it names. Each result
 * is turned back into file-system bytes with EncodeFileName and compared, in order, with the
 * expected names. The cases show the following behaviour. Comment and blank lines are skipped, and
 * CRLF or LF ends a URI. The scheme matches in any case. Only an empty host, localhost or this
 * machine's name count as local. Query and fragment are dropped, and a malformed escape stays
 * literal. A URI whose escapes would yield a separator or a zero byte is rejected without losing
 * its neighbours.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_name.h"
#include "platform/uri_list.h"

namespace {

TEST(UriList, LocalFilesKeepTheirBytes)
{
    char host[256] = {};
    // The buffer is zeroed and one byte shorter is passed, so the name keeps a terminating zero
    // even if it is truncated.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const struct {
        const char* name;
        QByteArray list;
        QList<QByteArray> files; // as the file system's bytes
    } cases[] = {
        {"bytes that are not UTF-8", "file:///tmp/%FF%FE.jpg\r\n", {"/tmp/\xff\xfe.jpg"}},
        {"Latin-1 letter", "file:///tmp/a%E9.png", {"/tmp/a\xe9.png"}},
        {"UTF-8 and blanks", "file:///tmp/%D1%84%20b.jpg", {"/tmp/\xd1\x84 b.jpg"}},
        {"bytes sent as they are", "file:///tmp/\xff.jpg", {"/tmp/\xff.jpg"}},
        {"several, in order, comments left out",
         "# a comment\r\nfile:///a.jpg\r\n\r\nfile://localhost/b%25.jpg\r\nFILE:/c.jpg\r\n",
         {"/a.jpg", "/b%.jpg", "/c.jpg"}},
        {"this machine by name", QByteArray("file://") + host + "/d.jpg", {"/d.jpg"}},
        {"a broken escape stays", "file:///x%4.jpg\nfile:///y%zz.jpg", {"/x%4.jpg", "/y%zz.jpg"}},
        {"query and fragment are no part of the name", "file:///p%23q.jpg?x#y", {"/p#q.jpg"}},
        {"other schemes, other hosts, a zero byte",
         "http://example.org/a.jpg\r\nfile://elsewhere.example/b.jpg\r\nfile:///c%00.jpg\r\n",
         {}},
    };
    for (const auto& c : cases) {
        QList<QByteArray> got;
        // Names come back as QString; EncodeFileName gives the bytes the file system would see, so
        // a byte such as 0xFF is compared as itself.
        for (const QString& f : LocalFilesFromUriList(c.list))
            got << EncodeFileName(f);
        EXPECT_EQ(got, c.files) << c.name;
    }
}

// An escape that makes a separator or a zero byte would name another file (or
// cut the name short): that URI is no file, and the rest of the list stays.
TEST(UriList, AnEscapedSeparatorOrZeroByteMakesTheUriNoFile)
{
    // %2F is rejected in either case, in any path component and with or without a host. %25
    // escapes only a percent, so %252F becomes a literal "%2F" in the name.
    const struct {
        const char* name;
        QByteArray list;
        QList<QByteArray> files;
    } cases[] = {
        {"upper-case %2F", "file:///pics/a%2Fb.jpg", {}},
        {"lower-case %2f", "file:///pics/a%2fb.jpg", {}},
        {"in a folder's name", "file:///pics%2F/b.jpg", {}},
        {"with a host", "file://localhost/pics/a%2Fb.jpg", {}},
        {"an escaped name that is a separator only", "file:///pics/%2F", {}},
        {"zero byte, lower case", "file:///pics/a%00b.jpg", {}},
        {"a blank is a name's own", "file:///pics/a%20b.jpg", {"/pics/a b.jpg"}},
        {"an escaped percent before 2F stays a percent",
         "file:///pics/a%252Fb.jpg",
         {"/pics/a%2Fb.jpg"}},
        {"a broken escape is no separator", "file:///pics/a%2.jpg", {"/pics/a%2.jpg"}},
        {"one bad among good ones, in order",
         "file:///pics/one.jpg\r\nfile:///pics/a%2Fb.jpg\r\nfile:///pics/two%20x.jpg\r\n"
         "file:///pics/c%00.jpg\r\nfile:///pics/three.jpg\r\n",
         {"/pics/one.jpg", "/pics/two x.jpg", "/pics/three.jpg"}},
    };
    // Comparison is in order, so a rejected URI must drop out without reordering the ones kept.
    for (const auto& c : cases) {
        QList<QByteArray> got;
        for (const QString& f : LocalFilesFromUriList(c.list))
            got << EncodeFileName(f);
        EXPECT_EQ(got, c.files) << c.name;
    }
}

} // namespace
