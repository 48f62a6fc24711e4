/*
 * Checks how argument lists become one command-line string: which arguments get quoted and how
 * empty ones come out. Also checks that argv parsing skips the program name and decodes UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/command_line_string.h"

namespace {

struct Case {
    QStringList arguments;
    QString line;
};

TEST(CommandLineString, RebuiltFromArgumentsAsTheWindowsProgramReceivedIt)
{
    // A lone non-option argument is quoted even without spaces, but among several arguments only
    // one with a space is. An empty argument alone becomes "", while an empty one between others
    // leaves just two spaces.
    const Case cases[] = {
        {{}, QString()},
        {{QStringLiteral("/pics/a.jpg")}, QStringLiteral("\"/pics/a.jpg\"")},
        {{QStringLiteral("/pics/a b.jpg")}, QStringLiteral("\"/pics/a b.jpg\"")},
        {{QStringLiteral("-help")}, QStringLiteral("-help")},
        {{QStringLiteral("-in"), QStringLiteral("/p/a b.jpg"), QStringLiteral("-out"),
          QStringLiteral("/out")},
         QStringLiteral("-in \"/p/a b.jpg\" -out /out")},
        {{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}, QStringLiteral("/a.jpg /b.jpg")},
        {{QStringLiteral("-w"), QStringLiteral("-5")}, QStringLiteral("-w -5")},
        {{QString()}, QStringLiteral("\"\"")},
        {{QStringLiteral("-in"), QString(), QStringLiteral("-out")}, QStringLiteral("-in  -out")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineFromArguments(c.arguments), c.line)
            << c.arguments.join(u'|').toStdString();
}

TEST(CommandLineString, LeavesOutTheProgramAndKeepsUtf8Names)
{
    char program[] = "/usr/bin/Kadrel";
    char path[] = "/fotos/\xc3\xbc ber.jpg";
    char* argv[] = {program, path, nullptr};
    // argv[0] is dropped, and \xc3\xbc is the UTF-8 encoding of ü.
    EXPECT_EQ(CommandLineFromArgv(2, argv), QStringLiteral("\"/fotos/ü ber.jpg\""));
    EXPECT_EQ(CommandLineFromArgv(1, argv), QString());
}

} // namespace
