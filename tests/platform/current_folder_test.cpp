/*
 * Checks that CurrentFolder keeps a working folder's bytes when the folder's name is not UTF-8. It
 * enters such a folder, reads the name and compares it, encoded, with what realpath gives.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/current_folder.h"
#include "platform/file_name.h"
#include "support/odd_names.h"

namespace {

TEST(CurrentFolder, KeepsTheBytesOfAFolderNameThatIsNotUtf8)
{
    QTemporaryDir dir;
    const RawTreeRemoval removal(EncodeFileName(dir.path()));
    ASSERT_TRUE(dir.isValid());
    const QByteArray odd = RawPath(dir.path(), kOddFolderName);
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(odd.constData()), 0);
    const QString current = CurrentFolder();
    ASSERT_EQ(::chdir(before), 0);
    char resolved[4096];
    // realpath resolves any link in the temporary path, so both sides name the folder the same
    // way.
    ASSERT_NE(::realpath(odd.constData(), resolved), nullptr);
    EXPECT_EQ(EncodeFileName(current), QByteArray(resolved));
}

} // namespace
