#include "support/settings_sandbox.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace {

QTemporaryDir* g_dir = nullptr;

class SettingsSandbox : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_dir = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, g_dir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_dir->path());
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
    return g_dir->filePath(QStringLiteral("quorvale/Kadrel.conf"));
}

QString SandboxSettingsDir()
{
    return g_dir->path();
}
