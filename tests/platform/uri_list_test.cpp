#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_name.h"
#include "platform/uri_list.h"

namespace {

TEST(UriList, LocalFilesKeepTheirBytes)
{
    char host[256] = {};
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
        for (const QString& f : LocalFilesFromUriList(c.list))
            got << EncodeFileName(f);
        EXPECT_EQ(got, c.files) << c.name;
    }
}

} // namespace
