#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "support/odd_names.h"
#include "ui/intake/folder_scan.h"

namespace {

// Makes `relative` (folders with a final "/") under `root`.
void Make(const QString& root, const QStringList& relative)
{
    for (const QString& r : relative) {
        if (r.endsWith(u'/')) {
            ASSERT_TRUE(QDir(root).mkpath(r)) << r.toStdString();
            continue;
        }
        QFile f(root + u'/' + r);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << r.toStdString();
    }
}

QStringList Walk(const QString& folder, bool recurse)
{
    std::atomic<bool> stop{false};
    QStringList found;
    WalkFolder(folder, recurse, stop, [&](const QString& path) { found << path; });
    return found;
}

QStringList Prefixed(const QString& prefix, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names)
        out << prefix + n;
    return out;
}

TEST(WalkFolder, NameOrderInCapitalsSubFoldersInPlaceAndOnlyWithRecurse)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Make(root, {"b.jpg", "A.png", "c.txt", "ab.jpg", "a_b.jpg", "Zed.jpg", "sub/", "sub/x.jpg",
                "sub/deeper/", "sub/deeper/y.gif", "a_sub/", "a_sub/z.bmp", "empty/"});
    // Names compare in capitals, code unit by code unit: "AB" before "A_B" ('B' < '_'),
    // "A.PNG" before "A_B" ('.' < '_'); a folder's entries come where its name sorts.
    const struct {
        const char* name;
        QString folder;
        bool recurse;
        QStringList expected;
    } cases[] = {
        {"flat", root, false,
         Prefixed(root + u'/', {"A.png", "ab.jpg", "a_b.jpg", "b.jpg", "c.txt", "Zed.jpg"})},
        {"recursive", root, true,
         Prefixed(root + u'/', {"A.png", "ab.jpg", "a_b.jpg", "a_sub/z.bmp", "b.jpg", "c.txt",
                                "sub/deeper/y.gif", "sub/x.jpg", "Zed.jpg"})},
        // A folder that ends with "/" gets no second one.
        {"final slash", root + u'/', true,
         Prefixed(root + u'/', {"A.png", "ab.jpg", "a_b.jpg", "a_sub/z.bmp", "b.jpg", "c.txt",
                                "sub/deeper/y.gif", "sub/x.jpg", "Zed.jpg"})},
        {"missing folder", root + QStringLiteral("/none"), true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.folder, c.recurse), c.expected) << c.name;
}

TEST(WalkFolder, LinksThatLeadBackEndAndPipesAreNoFiles)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Make(root, {"a.jpg", "sub/", "sub/b.jpg", "other/", "other/c.jpg"});
    // Loops through links, a second way into a folder, a file link, a dangling link.
    ASSERT_EQ(::symlink(".", QFile::encodeName(root + "/self").constData()), 0);
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/sub/up").constData()), 0);
    ASSERT_EQ(::symlink("../other", QFile::encodeName(root + "/sub/again").constData()), 0);
    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(root + "/link.jpg").constData()), 0);
    ASSERT_EQ(::symlink("gone.jpg", QFile::encodeName(root + "/dangling.jpg").constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.jpg").constData(), 0600), 0);

    // Each folder is walked once, where it is first reached.
    EXPECT_EQ(Walk(root, true), Prefixed(root + u'/', {"a.jpg", "dangling.jpg", "link.jpg",
                                                       "other/c.jpg", "sub/b.jpg"}));
    // A link to a folder is a folder there too.
    EXPECT_EQ(Walk(root + "/sub/again", true), QStringList{root + "/sub/again/c.jpg"});
}

// Names that are not UTF-8: a sub-folder of such a name is walked, and every
// file is listed under a name that names it.
TEST(WalkFolder, NamesThatAreNotUtf8AreWalkedAndListedAsTheyAre)
{
    QTemporaryDir dir;
    const RawTreeRemoval removal(EncodeFileName(dir.path()));
    const QByteArray root = EncodeFileName(dir.path());
    const QByteArray sub = root + '/' + kOddFolderName;
    ASSERT_EQ(::mkdir(sub.constData(), 0755), 0);
    const QList<QByteArray> files = {root + '/' + kOddJpegName, root + '/' + kOddPngName,
                                     sub + '/' + kOddJpegName};
    for (const QByteArray& f : files)
        ASSERT_TRUE(WriteRawPicture(f));

    QList<QByteArray> listed;
    for (const QString& path : Walk(dir.path(), true)) {
        listed << EncodeFileName(path);
        struct stat st {};
        EXPECT_EQ(::stat(EncodeFileName(path).constData(), &st), 0) << path.toStdString();
    }
    std::sort(listed.begin(), listed.end());
    QList<QByteArray> expected = files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST(FolderScan, BatchesAtMostOnePerIntervalInOrderThenFinished)
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 120; ++i)
        names << QStringLiteral("f%1/img%2.jpg").arg(i / 40).arg(i, 3, 10, QChar(u'0'));
    Make(dir.path(), {"f0/", "f1/", "f2/"});
    Make(dir.path(), names);

    std::mutex lock;
    std::vector<QStringList> batches;
    int finished = 0;
    size_t batchesAtFinish = 0;
    {
        // An interval longer than the scan: the first file goes at once, the rest together.
        FolderScan scan(
            dir.path(), true,
            [&](FolderScan&, QStringList paths) {
                std::lock_guard guard(lock);
                batches.push_back(paths);
            },
            [&](FolderScan&) {
                std::lock_guard guard(lock);
                ++finished;
                batchesAtFinish = batches.size();
            },
            std::chrono::hours(1));
        ASSERT_TRUE(scan.Start());
        scan.Join();
    }
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 1);
    EXPECT_EQ(batches[0] + batches[1], Prefixed(dir.path() + u'/', names));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(batchesAtFinish, 2u);
}

// A walk held up after its second file: Flush, from another thread, hands that
// file over at once, in order after the first.
TEST(FolderScan, FlushHandsOverWhatAHeldUpWalkHasFound)
{
    QTemporaryDir dir;
    Make(dir.path(), {"a.jpg", "b.jpg", "c.jpg"});
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QStringList> batches;
    int found = 0;
    bool release = false;
    FolderScan scan(
        dir.path(), false,
        [&](FolderScan&, QStringList paths) {
            std::lock_guard guard(lock);
            batches.push_back(paths);
        },
        [](FolderScan&) {}, std::chrono::hours(1));
    scan.SetFoundHook([&](const QString&) {
        std::unique_lock guard(lock);
        ++found;
        changed.notify_all();
        if (found == 2)
            changed.wait(guard, [&] { return release; });
    });
    const QString top = dir.path() + u'/';
    ASSERT_TRUE(scan.Start());
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return found == 2; }));
        EXPECT_EQ(batches, std::vector<QStringList>{{top + "a.jpg"}});
    }
    scan.Flush();
    scan.Flush(); // nothing new: no empty batch
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(batches, (std::vector<QStringList>{{top + "a.jpg"}, {top + "b.jpg"}}));
        release = true;
    }
    changed.notify_all();
    scan.Join();
    EXPECT_EQ(batches,
              (std::vector<QStringList>{{top + "a.jpg"}, {top + "b.jpg"}, {top + "c.jpg"}}));
}

TEST(FolderScan, AStopEndsTheWalkBeforeItsNextEntry)
{
    QTemporaryDir dir;
    Make(dir.path(), {"a.jpg", "b.jpg", "c.jpg", "sub/", "sub/d.jpg"});
    QStringList delivered;
    bool finished = false;
    FolderScan scan(
        dir.path(), true,
        [&](FolderScan& s, QStringList paths) {
            delivered += paths;
            s.Stop(); // as Cancel does, while the walk goes on
        },
        [&](FolderScan&) { finished = true; }, std::chrono::milliseconds(0));
    ASSERT_TRUE(scan.Start());
    scan.Join();
    EXPECT_EQ(delivered, QStringList{dir.path() + "/a.jpg"});
    EXPECT_TRUE(finished);
}

} // namespace

// Memory that runs out while the scan tells what it found, or that it ended,
// ends its thread all the same: a lost batch still lets the end be told, and an
// end that cannot be told is marked for the owner to see.
TEST(FolderScan, WhatCannotBeToldEndsTheThreadAndALostEndIsMarked)
{
    QTemporaryDir dir;
    Make(dir.path(), {"a.jpg", "b.jpg"});
    const struct {
        const char* name;
        bool deliverThrows, finishedThrows;
        bool endLost;
    } cases[] = {
        {"a batch", true, false, false},
        {"the end", false, true, true},
        {"both", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> finished{0};
        FolderScan scan(
            dir.path(), false,
            [&](FolderScan&, QStringList) {
                if (c.deliverThrows)
                    throw std::bad_alloc();
            },
            [&](FolderScan&) {
                ++finished;
                if (c.finishedThrows)
                    throw std::bad_alloc();
            });
        ASSERT_TRUE(scan.Start());
        scan.Join();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(scan.EndLost(), c.endLost);
    }
}
