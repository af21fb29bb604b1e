// Printed documents carry account numbers in the clear: they go to a folder only this user can
// enter, readable only by this user, and do not outlive a day.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "checks/document_output.h"
#include "core/pdf/pdf_document.h"
#include "host/app_paths_impl.h"
#include "support/test_env.h"

using namespace tallivo;

namespace {

unsigned mode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

}  // namespace

TEST(DocumentPrivacy, DocumentsAre0600InA0700FolderOfThisUser) {
    test::TestEnv env;
    const QString base = env.root.filePath(QStringLiteral("systemtmp"));
    QDir().mkpath(base);
    env.paths.temp = privateDocumentDir(base);
    EXPECT_EQ(QFileInfo(env.paths.temp).fileName(), QStringLiteral("tallivo-%1").arg(::getuid()));
    EXPECT_EQ(mode(env.paths.temp), 0700u);

    const mode_t before = ::umask(022);  // the usual umask leaves new files readable by all
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("123456789"), 1, 1);
    const QString path = outputPdf(doc, QStringLiteral("check-1001"));
    ::umask(before);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(env.paths.temp).absolutePath());
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(env.opener.files, QStringList{path});
}

TEST(DocumentPrivacy, AnExistingFolderIsClosedAgainAndAnyOtherThingUnderTheNameRefused) {
    QTemporaryDir root;
    const QString name = QStringLiteral("tallivo-%1").arg(::getuid());
    QDir(root.path()).mkdir(name);
    ::chmod(QFile::encodeName(root.filePath(name)).constData(), 0755);
    EXPECT_EQ(mode(privateDocumentDir(root.path())), 0700u);

    QTemporaryDir other;
    QFile::link(root.path(), other.filePath(name));  // a link planted under the name
    EXPECT_THROW(privateDocumentDir(other.path()), UserError);
}

TEST(DocumentPrivacy, FilesOlderThanADayAreRemovedAtStartUp) {
    QTemporaryDir root;
    const QString dir = privateDocumentDir(root.path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto make = [&](const QString& name, qint64 ageSeconds) {
        QFile f(QDir(dir).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pdf");
        f.flush();  // written before the time is set, so closing changes nothing
        f.setFileTime(now.addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    };
    make(QStringLiteral("old.pdf"), 25 * 3600);
    make(QStringLiteral("fresh.pdf"), 23 * 3600);
    EXPECT_EQ(removeOldDocuments(dir, now), 1);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("fresh.pdf")});
}
