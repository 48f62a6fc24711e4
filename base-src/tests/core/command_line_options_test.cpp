#include <gtest/gtest.h>

#include "core/command_line_options.h"

namespace {

struct SplitCase {
    QString line;
    int count;                               // m_nCount
    std::map<QString, QStringList> switches; // the whole map
};

TEST(CommandLineOptions, SplitsIntoTokensAndSwitches)
{
    const QString in = QStringLiteral("-in"), out = QStringLiteral("-out"),
                  w = QStringLiteral("-w");
    const SplitCase cases[] = {
        // One word, with or without a leading blank, yields nothing.
        {QStringLiteral("-help"), 0, {}},
        {QStringLiteral(" -help"), 0, {}},
        {QString(), 0, {}},
        {QStringLiteral("\"/p/a.jpg\""), 0, {}},
        // A trailing blank adds an empty token, consumed as the first argument.
        {QStringLiteral("-help "), 2, {{QStringLiteral("-help"), {}}}},
        // Quoted arguments keep their quotes; a run of blanks inside becomes one.
        {QStringLiteral("-in \"/my pics/a.jpg\" -out \"/r  s\""),
         4,
         {{in, {QStringLiteral("\"/my pics/a.jpg\"")}}, {out, {QStringLiteral("\"/r s\"")}}}},
        // A quoted path holding a blank is a token but no switch.
        {QStringLiteral("\"/my pics/a.jpg\""), 1, {}},
        // Two blanks: the empty token is the first argument and is not kept.
        {QStringLiteral("-w  800"), 3, {{w, {QStringLiteral("800")}}}},
        {QStringLiteral("-w 800 "), 3, {{w, {QStringLiteral("800"), QString()}}}},
        {QStringLiteral("-w 800  "), 4, {{w, {QStringLiteral("800"), QString(), QString()}}}},
        {QStringLiteral("-w -5"), 2, {{w, {QStringLiteral("-5")}}}},
        // A repeated switch keeps its first list; later values still join it.
        {QStringLiteral("-w 1 -w 2 3"), 5, {{w, {QStringLiteral("1"), QStringLiteral("3")}}}},
        {QStringLiteral("-aspect -w 5"),
         3,
         {{QStringLiteral("-aspect"), {}}, {w, {QStringLiteral("5")}}}},
        // Values before the first switch count but are dropped.
        {QStringLiteral("x y -in a"), 4, {{in, {QStringLiteral("a")}}}},
        {QStringLiteral("-IN a -out b"),
         4,
         {{QStringLiteral("-IN"), {QStringLiteral("a")}}, {out, {QStringLiteral("b")}}}},
        // A dash and a digit is a value; a dash, a letter and a digit a switch; "-" a value.
        {QStringLiteral("-5 -a5 - x"),
         4,
         {{QStringLiteral("-a5"), {QStringLiteral("-"), QStringLiteral("x")}}}},
        // An unclosed quote swallows the rest of the line.
        {QStringLiteral("-in \"a  b -out c"), 2, {{in, {QStringLiteral("\"a b -out c")}}}},
        // A quote inside a word opens nothing; a tab is no separator.
        {QStringLiteral("-in a\"b c\t-d"),
         3,
         {{in, {QStringLiteral("a\"b"), QStringLiteral("c\t-d")}}}},
        // Blanks at the start: n blanks give n-1 empty tokens.
        {QStringLiteral("  -in a"), 3, {{in, {QStringLiteral("a")}}}},
        // A lone double quote both opens and closes a token.
        {QStringLiteral("-in \" x"), 3, {{in, {QStringLiteral("\""), QStringLiteral("x")}}}},
    };
    for (const SplitCase& c : cases) {
        CommandLineOptions options;
        const int keys = options.SplitCommandLine(c.line);
        EXPECT_EQ(options.m_nCount, c.count) << c.line.toStdString();
        EXPECT_EQ(keys, int(c.switches.size())) << c.line.toStdString();
        EXPECT_EQ(options.m_mapSwitches, c.switches) << c.line.toStdString();
    }
}

TEST(CommandLineOptions, IsSwitch)
{
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QString()));
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QStringLiteral("-")));
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QStringLiteral("-0")));
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QStringLiteral("-9x")));
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QStringLiteral("?")));
    EXPECT_FALSE(CommandLineOptions::IsSwitch(QStringLiteral("w-")));
    EXPECT_TRUE(CommandLineOptions::IsSwitch(QStringLiteral("--")));
    EXPECT_TRUE(CommandLineOptions::IsSwitch(QStringLiteral("-w")));
    EXPECT_TRUE(CommandLineOptions::IsSwitch(QStringLiteral("-\"")));
}

TEST(CommandLineOptions, LookupsThrowOrFallBack)
{
    CommandLineOptions options;
    options.SplitCommandLine(QStringLiteral("-aspect -w 800 -h"));
    EXPECT_TRUE(options.HasSwitch(QStringLiteral("-aspect")));
    EXPECT_FALSE(options.HasSwitch(QStringLiteral("-Aspect")));
    EXPECT_EQ(options.GetArgument(QStringLiteral("-w"), 0), QStringLiteral("800"));
    EXPECT_THROW(options.GetArgument(QStringLiteral("-w"), 1), int);
    EXPECT_THROW(options.GetArgument(QStringLiteral("-aspect"), 0), int);
    EXPECT_THROW(options.GetArgument(QStringLiteral("-in"), 0), int);
    try {
        options.GetArgument(QStringLiteral("-in"), 0);
    } catch (int value) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(options.GetSafeArgument(QStringLiteral("-w"), 0, QStringLiteral("0")), u"800");
    EXPECT_EQ(options.GetSafeArgument(QStringLiteral("-h"), 0, QStringLiteral("0")), u"0");
    EXPECT_EQ(options.GetSafeArgument(QStringLiteral("-aspect"), 0, QStringLiteral("d")), u"d");
    EXPECT_EQ(options.GetSafeArgument(QStringLiteral("-x"), 7, QString()), QString());
}

TEST(CommandLineOptions, ASecondSplitStartsAfresh)
{
    CommandLineOptions options;
    EXPECT_EQ(options.m_nCount, 0);
    EXPECT_EQ(options.SplitCommandLine(QStringLiteral("-a 1 -b 2")), 2);
    EXPECT_EQ(options.SplitCommandLine(QStringLiteral("-c")), 0);
    EXPECT_EQ(options.m_nCount, 0);
    EXPECT_FALSE(options.HasSwitch(QStringLiteral("-a")));
}

} // namespace
