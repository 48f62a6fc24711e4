/*
 * Checks the converter's usage text: its line count, the CRLF separators, selected lines word for
 * word, and exactly one tab in each option line.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/usage_text.h"

namespace {

TEST(UsageText, TwentyThreeLinesJoinedByCrLf)
{
    const QString text = UsageText();
    // A trailing line break would make split yield an extra, empty line, which would break the
    // count of 23.
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 23);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n'));
    EXPECT_EQ(lines[0], u"Usage of command line converter:");
    EXPECT_EQ(lines[1], u"Kadrel.exe -in \"inputFile\" -out \"outputFolder\" [options]");
    EXPECT_EQ(lines[10], u"-notSmaller:\tDo not resize when original size is less then a new one");
    EXPECT_EQ(lines[15], u"-cc Canvas Color:\tEnable the canvas resizing. Color of the canvas (In "
                         u"#RRGGBB format, #FF0000 - Red). Default value is #FFFFFF - White.");
    EXPECT_EQ(lines[18], u"-------------");
    EXPECT_EQ(lines[20], u"1) Kadrel.exe -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -w 1024 "
                         u"-h 768 -aspect -notSmaller");
    EXPECT_EQ(lines[22], u"3) Kadrel.exe -in \"c:\\in\\file.jpg\" -out \"d:\\results\" -aspect -w "
                         u"800 -h 600 -cw 800 -ch 600 -cc #FFFFFF");
    // Every option line has its description after exactly one tab.
    for (int i = 3; i <= 17; ++i)
        EXPECT_EQ(lines[i].count(u'\t'), 1) << i;
}

} // namespace
