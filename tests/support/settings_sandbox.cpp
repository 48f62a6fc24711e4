/*
 * Registers a Google Test global environment that creates a temporary folder before the first
 * test, points XDG_CONFIG_HOME at it, and deletes it after the last test.
 */
#include "support/settings_sandbox.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_name.h"

namespace {

QTemporaryDir* g_dir = nullptr;

class SettingsSandbox : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_dir = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", EncodeFileName(g_dir->path()));
    }
    void TearDown() override
    {
        delete g_dir;
        g_dir = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const g_sandbox =
    ::testing::AddGlobalTestEnvironment(new SettingsSandbox);

} // namespace

QString SandboxSettingsFile()
{
    // g_dir is null before SetUp and after TearDown, so this works only while tests run.
    return g_dir->filePath(QStringLiteral("quorvale/Kadrel.conf"));
}
