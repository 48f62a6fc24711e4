#include <gtest/gtest.h>

#include "platform/executable_dir.h"

namespace {

TEST(ApplicationName, TheExecutablesNameWithoutExtension)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/opt/kadrel/Kadrel.bin", "Kadrel"},
        {"/opt/kadrel/Kadrel", "Kadrel"},
        {"/opt/kadrel.d/Kadrel", "Kadrel"}, // a dot in the folder is no extension
        {"/opt/Kadrel.v2.bin", "Kadrel.v2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name))
            << c.path;
    // This program's own file, whatever argv[0] says.
    EXPECT_EQ(ExecutableName(), QStringLiteral("test_platform"));
}

} // namespace
