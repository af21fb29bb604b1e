// Closing a data folder to other users: what is wider is narrowed and reported, what is already
// as narrow (or narrower) is left alone, and a link is never followed. Real files in a temporary
// folder.

#include "core/platform/private_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace tallivo;

namespace {

// lstat reports a link's own mode, not its target's, and only the permission bits are kept; a path
// that cannot be read gives -1, which never equals an expected mode.
int mode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

}  // namespace

TEST(PrivateFiles, TighteningNarrowsOnlyWhatIsWiderAndSaysWhat) {
    // Each case sets the folder and file modes, then gives the modes expected afterwards and the
    // report lines; an "@" in a line stands for the folder's native path. The read-only case shows
    // the expected rule: 0555 loses the group and other bits to become 0500, and the owner gains
    // no write bit.
    const struct {
        const char* name;
        int folderMode, fileMode;
        int folderAfter, fileAfter;
        QStringList said;
    } cases[] = {
        {"open", 0755, 0644, 0700, 0600,
         {QStringLiteral("@ 0755 -> 0700"), QStringLiteral("tallivo.db 0644 -> 0600")}},
        {"group only", 0750, 0640, 0700, 0600,
         {QStringLiteral("@ 0750 -> 0700"), QStringLiteral("tallivo.db 0640 -> 0600")}},
        {"already private", 0700, 0600, 0700, 0600, {}},
        {"narrower stays", 0700, 0400, 0700, 0400, {}},
        {"read-only stays read-only", 0555, 0444, 0500, 0400,
         {QStringLiteral("@ 0555 -> 0500"), QStringLiteral("tallivo.db 0444 -> 0400")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary root for each case, so modes left by one case cannot affect the next.
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString db = QDir(dir).filePath(QStringLiteral("tallivo.db"));
        // Creates the empty database file; the temporary QFile closes it again at the end of the
        // statement.
        QFile(db).open(QIODevice::WriteOnly);
        ::chmod(QFile::encodeName(db).constData(), mode_t(c.fileMode));
        ::chmod(QFile::encodeName(dir).constData(), mode_t(c.folderMode));

        // Builds the expected report by putting this case's real folder path where each "@" is.
        QStringList said;
        for (const QString& s : c.said)
            said << QString(s).replace(QStringLiteral("@"), QDir::toNativeSeparators(dir));
        EXPECT_EQ(tightenDataFolder(dir), said);
        EXPECT_EQ(mode(dir), c.folderAfter);
        EXPECT_EQ(mode(db), c.fileAfter);
        EXPECT_EQ(tightenDataFolder(dir), QStringList());  // once is enough
        ::chmod(QFile::encodeName(dir).constData(), 0700);  // so the scratch folder can go
    }
}

// The link points out of the data folder at a 0644 file, and the target's mode is read directly,
// not through the link, to prove it was not narrowed.
TEST(PrivateFiles, ALinkAmongTheNamesIsNotFollowed) {
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("data"));
    // makePrivateDir leaves the folder at 0700, so the folder adds no report line and an empty
    // report can only come from the link being skipped.
    ASSERT_TRUE(makePrivateDir(dir));
    const QString target = root.filePath(QStringLiteral("elsewhere.log"));
    QFile(target).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(target).constData(), 0644);
    ASSERT_TRUE(QFile::link(target, QDir(dir).filePath(QStringLiteral("tallivo.log"))));
    EXPECT_EQ(tightenDataFolder(dir), QStringList());
    EXPECT_EQ(mode(target), 0644);
}

TEST(PrivateFiles, NewFoldersAndFilesArePrivateFromTheStart) {
    QTemporaryDir root;
    // Two missing parent folders are created along the way; only the last folder's mode is
    // checked.
    const QString dir = root.filePath(QStringLiteral("a/b/data"));
    ASSERT_TRUE(makePrivateDir(dir));
    EXPECT_EQ(mode(dir), 0700);
    EXPECT_TRUE(makePrivateDir(dir));  // there already: fine

    const QString db = QDir(dir).filePath(QStringLiteral("tallivo.db"));
    createPrivateFile(db);
    EXPECT_EQ(mode(db), 0600);
    // Something standing there already is not replaced.
    ASSERT_TRUE(appendPrivately(db, "kept"));
    createPrivateFile(db);
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept"));

    const QString log = QDir(dir).filePath(QStringLiteral("tallivo.log"));
    // Two appends must add to each other rather than overwrite, and the file they create must
    // still be 0600.
    ASSERT_TRUE(appendPrivately(log, "one\n"));
    ASSERT_TRUE(appendPrivately(log, "two\n"));
    EXPECT_EQ(mode(log), 0600);
    QFile l(log);
    ASSERT_TRUE(l.open(QIODevice::ReadOnly));
    EXPECT_EQ(l.readAll(), QByteArray("one\ntwo\n"));
}
