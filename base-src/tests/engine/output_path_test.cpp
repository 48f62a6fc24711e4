/*
 * Tests output-path naming and the claims that let parallel workers pick output names without
 * collisions. BuildOutputPath combines the host's destination, format entry and keep-folders flag
 * with the prefix, suffix and name-case options. The other tests cover CreateDirectoryChain,
 * FileExists, MakeUniqueName and OutputClaims, several of them from many threads at once. Options
 * are written under OptionsLock, and each test gets a fresh temporary folder.
 */
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/output_path.h"
#include "engine/path_parts.h"

namespace {

// One row of the naming table: the inputs of BuildOutputPath and the path it must give.
struct NamingCase {
    const char* label;
    const char*
        destination;    // "@" = the "Overwrite original files" entry; "~" = the temporary folder
    const char* source; // below the temporary folder
    const char* format;
    bool keepFolders;
    bool prefix, suffix;
    // In the table, 1 gives lower case, 2 gives upper case, and 0 or 7 leave the case as it is.
    int nameCase;
    const char* expected; // "~" = the temporary folder
};

// The rows expect the extension taken from the "*.ext" pattern of the entry.
const char* const kJpg = "JPG (*.jpg) JPEG Bitmap";
const char* const kOriginal = "Use the original format";

class OutputPathTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    // Only a leading "~" is replaced by the test folder; "@" and plain paths pass unchanged.
    QString expand(const char* text) const
    {
        QString s = QString::fromUtf8(text);
        if (s.startsWith(u'~'))
            s = root() + s.mid(1);
        return s;
    }
};

TEST_F(OutputPathTest, NamesWithEveryOption)
{
    // Worked row: prefix "web_" and suffix "_s" around "a" give "web_a_s.jpg", and case 2 turns
    // the whole name, extension included, into "WEB_A_S.JPG".
    const NamingCase cases[] = {
        {"format entry", "~/Out", "/Photos/a.JPG", kJpg, false, false, false, 0, "~/Out/a.jpg"},
        {"original format keeps the case", "~/Out", "/Photos/a.JPG", kOriginal, false, false, false,
         0, "~/Out/a.JPG"},
        {"no extension, original format", "~/Out", "/Photos/noext", kOriginal, false, false, false,
         0, "~/Out/noext"},
        {"own folder", "@", "/Photos/a.JPG", kJpg, false, false, false, 0, "~/Photos/a.jpg"},
        {"own folder ignores structure", "@", "/Photos/a.JPG", kJpg, true, false, false, 0,
         "~/Photos/a.jpg"},
        {"destination ending in a separator", "~/Out/", "/Photos/a.png", kJpg, false, false, false,
         0, "~/Out/a.jpg"},
        {"prefix and suffix, upper case", "~/Out", "/Photos/a.jpg", kJpg, false, true, true, 2,
         "~/Out/WEB_A_S.JPG"},
        {"lower case", "~/Out", "/Photos/MiXed.PNG", kOriginal, false, false, false, 1,
         "~/Out/mixed.png"},
        {"another case value keeps the case", "~/Out", "/Photos/MiXed.PNG", kOriginal, false, false,
         false, 7, "~/Out/MiXed.PNG"},
        {"switches off: no prefix or suffix", "~/Out", "/Photos/a.jpg", "TIF (*.tif) TIFF Bitmap",
         false, false, false, 0, "~/Out/a.tif"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.label);
        {
            std::lock_guard g(OptionsLock());
            // The texts are set in every row; only the two switches decide whether they appear.
            SetFixedText(theOptions.m_szPrefix, u"web_");
            SetFixedText(theOptions.m_szSuffix, u"_s");
            theOptions.m_bUsePrefix = c.prefix;
            theOptions.m_bUseSuffix = c.suffix;
            theOptions.m_nNameCase = c.nameCase;
        }
        BatchTestHost host;
        host.destination =
            QString::fromUtf8(c.destination) == u"@" ? host.overwriteDir : expand(c.destination);
        host.format = QString::fromUtf8(c.format);
        host.keepFoldersValue = c.keepFolders;
        EXPECT_EQ(BuildOutputPath(host, root() + QString::fromUtf8(c.source)), expand(c.expected));
    }
}

TEST_F(OutputPathTest, KeepFolderStructureAppendsTheWholeSourceFolder)
{
    BatchTestHost host;
    host.keepFoldersValue = true;
    const QString source = root() + QStringLiteral("/Photos/2009/a.png");
    // A destination with and without a trailing separator must give the same folder.
    for (const QString& destination : {root() + "/Out", root() + "/Out/"}) {
        host.destination = destination;
        // The whole absolute source folder, minus its leading "/", is appended below the
        // destination. For example, root/Photos/2009 becomes Out/root/Photos/2009/, and building
        // the path also creates that folder.
        const QString expectedFolder = root() + "/Out/" + root().mid(1) + "/Photos/2009/";
        EXPECT_EQ(BuildOutputPath(host, source), expectedFolder + "a.jpg");
        EXPECT_TRUE(QFileInfo(expectedFolder).isDir());
    }
    // Upper case changes the name only: the folders just made keep their case.
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nNameCase = 2;
    }
    const QString upper = BuildOutputPath(host, source);
    EXPECT_TRUE(upper.endsWith(QStringLiteral("/Photos/2009/A.JPG"))) << upper.toStdString();
    // The folder part of the upper-cased path must be the one made earlier, with its original
    // case.
    EXPECT_TRUE(QFileInfo(SplitPath(upper).folder).isDir());
}

TEST_F(OutputPathTest, DestinationChangesReachTheNextName)
{
    BatchTestHost host;
    host.destination = root() + "/One";
    // The host is read on every call, so a changed destination or format shows up at once. The
    // source folder "/p" does not need to exist.
    EXPECT_EQ(BuildOutputPath(host, "/p/a.bmp"), root() + "/One/a.jpg");
    host.destination = root() + "/Two";
    host.format = QStringLiteral("PNG (*.png) Portable Network Graphics");
    EXPECT_EQ(BuildOutputPath(host, "/p/a.bmp"), root() + "/Two/a.png");
}

TEST_F(OutputPathTest, CreateDirectoryChain)
{
    // A trailing separator is accepted, an existing chain counts as success, and a chain running
    // through a file or an empty path fails.
    EXPECT_TRUE(CreateDirectoryChain(root() + "/a/b/c/"));
    EXPECT_TRUE(QFileInfo(root() + "/a/b/c").isDir());
    EXPECT_TRUE(CreateDirectoryChain(root() + "/a/b/c")); // exists already
    ASSERT_TRUE(WriteBytes(root() + "/file", "x"));
    EXPECT_FALSE(CreateDirectoryChain(root() + "/file/sub/"));
    EXPECT_FALSE(CreateDirectoryChain(QString()));

    // Many workers making one chain at once all succeed.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Eight threads race to create the same levels, so a level that another thread made first must
    // still count as success.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (!CreateDirectoryChain(root() + "/x/y/z/w/"))
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(OutputPathTest, FileExists)
{
    const QString file = root() + "/a.jpg";
    ASSERT_TRUE(WriteBytes(file, "x"));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(root() + "/missing.jpg"));
    // A folder is not counted as an existing file.
    EXPECT_FALSE(FileExists(root())); // a folder
    const QString locked = root() + "/locked.jpg";
    ASSERT_TRUE(WriteBytes(locked, "x"));
    // Clearing every permission makes the file unreadable, but FileExists must still report it.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    EXPECT_TRUE(FileExists(locked)); // unreadable, but there: never replaced unasked

    // Claims mark planned outputs. FileExists counts a claimed path as taken, ClaimIfFree refuses
    // paths that are claimed or already on disk, and Release frees a claim.
    OutputClaims claims;
    const QString planned = root() + "/planned.jpg";
    EXPECT_FALSE(FileExists(planned, &claims));
    EXPECT_TRUE(claims.ClaimIfFree(planned));
    EXPECT_TRUE(FileExists(planned, &claims));
    EXPECT_FALSE(claims.ClaimIfFree(planned));
    EXPECT_FALSE(claims.ClaimIfFree(file)); // exists on disk
    claims.Release(planned);
    EXPECT_FALSE(FileExists(planned, &claims));
}

TEST_F(OutputPathTest, MakeUniqueNameTakesTheFirstFreeNumber)
{
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nNameCase = 2;
    }
    ASSERT_TRUE(WriteBytes(root() + "/A.JPG", "x"));
    ASSERT_TRUE(WriteBytes(root() + "/A_new(1).JPG", "x"));
    // "A.JPG" and "A_new(1).JPG" exist, so the first free number is 2. Without an extension, the
    // "_new(n)" part goes at the end of the name. With case 2 set, "_new" still stays in lower
    // case.
    EXPECT_EQ(MakeUniqueName(root() + "/A.JPG"), root() + "/A_new(2).JPG");
    EXPECT_EQ(MakeUniqueName(root() + "/noext"), root() + "/noext_new(1)");

    OutputClaims claims;
    // ClaimUniqueName takes number 2 and holds it, so MakeUniqueName given the claims skips to 3.
    EXPECT_EQ(claims.ClaimUniqueName(root() + "/A.JPG"), root() + "/A_new(2).JPG");
    EXPECT_EQ(MakeUniqueName(root() + "/A.JPG", &claims), root() + "/A_new(3).JPG");
}

TEST_F(OutputPathTest, RenamesAtTheSameMomentGetDifferentNames)
{
    ASSERT_TRUE(WriteBytes(root() + "/a.jpg", "x"));
    OutputClaims claims;
    std::mutex m;
    std::set<QString> names;
    std::vector<std::thread> threads;
    // With "a.jpg" on disk, the 16 threads must get 16 different names, and "a_new(16)" must be
    // among them.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            const QString name = claims.ClaimUniqueName(root() + "/a.jpg");
            std::lock_guard g(m);
            names.insert(name);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(names.count(root() + "/a_new(16).jpg"), 1u);
}

TEST_F(OutputPathTest, OverwriteWaitsForTheWorkerWritingThePath)
{
    OutputClaims claims;
    const QString path = root() + "/same.jpg";
    ASSERT_TRUE(claims.ClaimIfFree(path));
    std::atomic<bool> claimed{false};
    // ClaimWhenReleased blocks while another holder has the path. The 50 ms sleep gives it time to
    // block; after Release it returns holding the claim.
    std::thread second([&] {
        claims.ClaimWhenReleased(path);
        claimed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(claimed);
    claims.Release(path);
    second.join();
    EXPECT_TRUE(claimed);
    EXPECT_TRUE(claims.IsClaimed(path));
}

} // namespace
