/*
 * Exercises the host updater: version ordering, the rule that plain HTTP may only go to loopback,
 * minisign signature checks with one or several keys, and the updater's check, download and
 * install steps against a loopback HTTP server with a scratch installed tree. Fixtures build a
 * throwaway key and install tree inside a QTemporaryDir and record a digest of the tree first, so
 * a refused update can be shown to have changed nothing. The updater answers through callbacks, so
 * helpers spin the Qt event loop with QTest::qWaitFor until a callback fires. The crash test
 * reruns this same binary as a child filtered to UpdateChild.Install, with
 * TALLIVO_KILL_AT_UPDATE_STEP set, and expects the child to end in a crash.
 */
#include "host/updater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QDateTime>
#include <QTest>

#include "core/platform/errors.h"
#include "host/updater_minisign.h"
#include "support/update_fixtures.h"

namespace tallivo {
namespace {

using test::LoopbackHttpServer;

TEST(UpdateVersions, ComparedAsNumbersPartByPart) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"2.10.0", "2.9.0", 1}, {"2.9.0", "2.10.0", -1},     {"2.0.2", "2.0.2", 0},
        {"2.0.10", "2.0.9", 1}, {"3", "2.99.99", 1},         {"2.1", "2.1.0", 0},
        {"v2.1.0", "2.1.0", 0}, {"2.1.0-beta", "2.1.0", -1}, {"2.1.0-beta", "2.0.9", 1},
    };
    // The streamed pair names the failing case, because the loop shares one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
    // A part that is not a number, or an empty version, must compare as 0, the same result as
    // equal versions.
    EXPECT_FALSE(compareVersions(QStringLiteral("2.x.0"), QStringLiteral("2.0.0")));
    EXPECT_FALSE(compareVersions(QString(), QStringLiteral("2.0.0")));
}

TEST(UpdateAddresses, PlainHttpOnlyToLoopback) {
    const QStringList allowed = {"https://updates.example.com/latest.json",
                                 "http://127.0.0.1:8080/latest.json", "http://localhost/x",
                                 "http://[::1]:9000/x"};
    const QStringList refused = {"http://updates.example.com/latest.json",
                                 "http://127.0.0.1.example.com/x",
                                 "http://10.0.0.1/x",
                                 "ftp://127.0.0.1/x",
                                 "file:///tmp/latest.json",
                                 "latest.json"};
    for (const QString& u : allowed) EXPECT_TRUE(isAllowedUpdateUrl(QUrl(u))) << u.toStdString();
    for (const QString& u : refused) EXPECT_FALSE(isAllowedUpdateUrl(QUrl(u))) << u.toStdString();
}

// Creates two independent key pairs and a 5003-byte package (5000 'x' plus "end"). Signatures made
// by "key" must fail against "other".
class MinisignVerify : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        key = test::makeMinisignKey(dir.filePath(QStringLiteral("key")));
        other = test::makeMinisignKey(dir.filePath(QStringLiteral("other")));
        file = dir.filePath(QStringLiteral("package.tar.gz"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Offset 100 lies inside the 'x' run, which the tampering test relies on to change one
        // byte and restore it.
        f.write(QByteArray(5000, 'x') + "end");
    }
    // Maps the outcome of verifyMinisign to text: an empty string means accepted, otherwise it is
    // the UserError message of the refusal. Any other exception type escapes and fails the test.
    QString refusal(const QString& signature, const MinisignPublicKey& with) {
        try {
            verifyMinisign(file, signature, with);
        } catch (const UserError& e) {
            return e.message();
        }
        return {};
    }
    // Parses the key the way a user would configure it, through its setting form.
    MinisignPublicKey pub(const test::MinisignKey& k) {
        return parseMinisignPublicKey(k.setting());
    }

    QTemporaryDir dir;
    test::MinisignKey key, other;
    QString file;
};

// Both signature styles minisign produces, prehashed and legacy, must verify. Each is tried as the
// raw .minisig text and as Base64 of that text.
TEST_F(MinisignVerify, AcceptsPrehashedAndLegacySignaturesOfTheTool) {
    // minisign writes the key id in its comment line without leading zeros, so the file's
    // length varies from key to key; the setting is the whole file, whatever its length.
    QFile pubFile(key.publicFile);
    ASSERT_TRUE(pubFile.open(QIODevice::ReadOnly));
    // setting() must be exactly Base64 of the whole public key file, comment line included.
    EXPECT_EQ(QByteArray::fromBase64(key.setting().toLatin1()), pubFile.readAll());
    for (bool legacy : {false, true}) {
        const QString sig = test::minisignSign(key, file, QStringLiteral("tallivo test"), legacy);
        EXPECT_EQ(refusal(sig, pub(key)), QString()) << "legacy " << legacy;
        // The signature may also travel as Base64 of the .minisig file.
        EXPECT_EQ(refusal(QString::fromLatin1(sig.toUtf8().toBase64()), pub(key)), QString());
    }
    // The bare key line is accepted as the configured key too.
    QFile f(key.publicFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Index 1 is the line after the key file's comment line, which is the Base64 key alone.
    const QString keyLine = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n')).at(1);
    EXPECT_EQ(refusal(test::minisignSign(key, file, QStringLiteral("c")),
                      parseMinisignPublicKey(keyLine)),
              QString());
}

// Every kind of tampering must be refused, in both signature styles, with a message that mentions
// the signature.
TEST_F(MinisignVerify, RefusesEveryTamperingWithATextNamingTheSignature) {
    for (bool legacy : {false, true}) {
        const QString good = test::minisignSign(key, file, QStringLiteral("tallivo 2.1.0"), legacy);
        // A .minisig text is untrusted comment, signature, trusted comment line and global
        // signature, so index 2 is the trusted comment and index 1 the signature.
        QStringList lines = good.split(QLatin1Char('\n'));
        struct Case {
            const char* what;
            QString signature;
            MinisignPublicKey key;
        };
        QStringList changedComment = lines;
        changedComment[2] = QStringLiteral("trusted comment: tallivo 9.9.9");
        QStringList noComment = lines;
        // Dropping the "trusted " prefix leaves a line that no longer counts as a trusted comment,
        // so it must be treated as missing rather than ignored.
        noComment[2] = QStringLiteral("comment: tallivo 2.1.0");
        QStringList flippedSig = lines;
        // Flipping the lowest bit of decoded byte 20 keeps the length and the Base64 form valid,
        // so only the cryptographic check itself can catch the change.
        QByteArray raw = QByteArray::fromBase64(lines[1].toLatin1());
        raw[20] = char(raw[20] ^ 1);
        flippedSig[1] = QString::fromLatin1(raw.toBase64());
        const Case cases[] = {
            {"no signature", QString(), pub(key)},
            {"garbage", QStringLiteral("not a signature at all"), pub(key)},
            {"another key", test::minisignSign(other, file, QStringLiteral("x"), legacy), pub(key)},
            {"checked against another key", good, pub(other)},
            {"changed trusted comment", changedComment.join(QLatin1Char('\n')), pub(key)},
            {"missing trusted comment", noComment.join(QLatin1Char('\n')), pub(key)},
            {"changed signature byte", flippedSig.join(QLatin1Char('\n')), pub(key)},
        };
        // The match ignores case, so "Signature" and "signature" both satisfy it.
        for (const Case& c : cases) {
            const QString text = refusal(c.signature, c.key);
            EXPECT_TRUE(text.contains(QLatin1String("signature"), Qt::CaseInsensitive))
                << c.what << " legacy " << legacy << ": " << text.toStdString();
        }
        // One changed byte in the package.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(100);
        f.write("y");
        f.close();
        EXPECT_TRUE(refusal(good, pub(key)).contains(QLatin1String("signature")));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(100);
        f.write("x");
    }
}

// The next release key ships beside the current one before the current one retires: a package
// signed by either is accepted, one signed by any other key is not.
TEST_F(MinisignVerify, AListOfKeysAcceptsEachOfThemAndNoOther) {
    const test::MinisignKey third = test::makeMinisignKey(dir.filePath(QStringLiteral("third")));
    // Keys are separated by whitespace, even a space and a newline together, which here must give
    // exactly two keys.
    const QList<MinisignPublicKey> keys =
        parseMinisignPublicKeys(key.setting() + QStringLiteral(" \n") + other.setting());
    ASSERT_EQ(keys.size(), 2);
    for (const test::MinisignKey* k : {&key, &other}) {
        const QString sig = test::minisignSign(*k, file, QStringLiteral("tallivo 2.1.0"));
        // keyForSignature picks the listed key belonging to the signer. verifyMinisign returns the
        // trusted comment when verification succeeds.
        const MinisignPublicKey chosen = keyForSignature(sig, keys);
        EXPECT_EQ(verifyMinisign(file, sig, chosen), QStringLiteral("tallivo 2.1.0"));
    }
    const QString foreign = test::minisignSign(third, file, QStringLiteral("tallivo 2.1.0"));
    try {
        // A signer outside the list must already be refused while a key is chosen, before any file
        // is read.
        keyForSignature(foreign, keys);
        ADD_FAILURE() << "a signature of a third key was accepted";
    } catch (const UserError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("signature")));
    }
    // One unparsable entry rejects the whole list instead of being skipped. A list of nothing but
    // spaces is rejected as empty.
    EXPECT_THROW(parseMinisignPublicKeys(key.setting() + QStringLiteral(",not-a-key")), UserError);
    EXPECT_THROW(parseMinisignPublicKeys(QStringLiteral("  ")), UserError);
}

TEST(MinisignKeySetting, RefusesWhatIsNotAKey) {
    // Empty text, text that is not Base64 at all, and valid Base64 of 42 'A' bytes that is still
    // no key must all be refused with a message about the signature.
    for (const QString& bad :
         {QString(), QStringLiteral("abc"), QString::fromLatin1(QByteArray(42, 'A').toBase64())}) {
        try {
            parseMinisignPublicKey(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("signature")));
        }
    }
}

// The updater against a server on this machine, with a scratch installed copy.
class HostUpdaterTest : public ::testing::Test {
protected:
    // The installed copy at apps/tallivo claims 2.9.0. Its digest is kept in "before" so that
    // refusals can be shown to leave it byte for byte unchanged.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        key = test::makeMinisignKey(dir.filePath(QStringLiteral("key")));
        installRoot = test::writeInstallTree(dir.filePath(QStringLiteral("apps")),
                                             QStringLiteral("tallivo"), QStringLiteral("2.9.0"));
        before = test::treeDigest(installRoot);
    }
    // Settings point at the loopback server's /latest.json and use this fixture's key, the given
    // running version, the scratch install, linux-x86_64 as the platform and a downloads folder
    // inside the scratch directory.
    UpdaterConfig config(const QString& current = QStringLiteral("2.9.0")) {
        return UpdaterConfig{server.url(QStringLiteral("/latest.json")), key.setting(), current,
                             installRoot, QStringLiteral("linux-x86_64"),
                             dir.filePath(QStringLiteral("downloads"))};
    }
    struct CheckResult {
        bool answered = false;
        std::optional<UpdateHandle> handle;
        QString error;
    };
    // Starts an asynchronous check and spins the event loop for up to 10 seconds until either
    // callback fires. An empty handle with no error means nothing newer is offered.
    CheckResult check(HostUpdater& u) {
        CheckResult r;
        u.check(
            [&](std::optional<UpdateHandle> h) {
                r.answered = true;
                r.handle = h;
            },
            [&](const QString& e) {
                r.answered = true;
                r.error = e;
            });
        // ASSERT_* may only appear in a void function, hence the immediately invoked lambda. On a
        // timeout the test is marked failed and r comes back with answered still false.
        [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return r.answered; }, 10000)); }();
        return r;
    }
    struct InstallResult {
        bool done = false;
        QString error;
        QStringList events;
    };
    // Records the download events compactly. Consecutive Progress events collapse into one entry,
    // so the list does not depend on how the bytes arrived in chunks. Waits up to 20 seconds for
    // the done or error callback.
    InstallResult install(HostUpdater& u, const UpdateHandle& h) {
        InstallResult r;
        bool answered = false;
        u.downloadAndInstall(
            h,
            [&](const DownloadEvent& e) {
                if (e.kind == DownloadEvent::Kind::Started)
                    r.events << (e.contentLength
                                     ? QStringLiteral("Started %1").arg(*e.contentLength)
                                     : QStringLiteral("Started"));
                else if (e.kind == DownloadEvent::Kind::Finished)
                    r.events << QStringLiteral("Finished");
                else if (r.events.isEmpty() || r.events.last() != QLatin1String("Progress"))
                    r.events << QStringLiteral("Progress");
            },
            [&] {
                answered = true;
                r.done = true;
            },
            [&](const QString& e) {
                answered = true;
                r.error = e;
            });
        [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000)); }();
        return r;
    }

    // A genuine package of `version` for `platform`, signed by the real minisign tool the way
    // the release tool signs it.
    struct Signed {
        QByteArray archive;
        QString signature;
    };
    Signed package(const QString& version, const QString& platform) {
        const QString tree = test::writeInstallTree(
            dir.filePath(QStringLiteral("trees")), version + platform, version);
        const QString out = dir.filePath(QStringLiteral("out-") + version + platform);
        QDir().mkpath(out);
        const QString name = QStringLiteral("tallivo-%1-%2.tar.gz").arg(version, platform);
        const QString archive = QDir(out).filePath(name);
        EXPECT_EQ(QProcess::execute(QStringLiteral("tar"),
                                    {QStringLiteral("-czf"), archive, QStringLiteral("-C"),
                                     QFileInfo(tree).absolutePath(), QFileInfo(tree).fileName()}),
                  0);
        QFile f(archive);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QString comment =
            QStringLiteral("tallivo %1 %2 %3 %4").arg(version, platform, name).arg(bytes.size());
        return {bytes, test::minisignSign(key, archive, comment)};
    }
    // Lists everything in apps, hidden entries included, so any leftover beside tallivo shows up
    // in comparisons.
    QStringList appsEntries() const {
        return QDir(dir.filePath(QStringLiteral("apps")))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // Collects every file under downloads at any depth, hidden ones too, so a leftover partial
    // download is found.
    QStringList downloads() const {
        QStringList out;
        QDirIterator it(dir.filePath(QStringLiteral("downloads")),
                        QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << it.next();
        return out;
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    test::MinisignKey key;
    QString installRoot;
    QByteArray before;
};

// The running version is 2.9.0, so only 2.10.0 may be offered. Equal and older manifests answer
// with no handle and no error.
TEST_F(HostUpdaterTest, OffersOnlyANewerVersionWithItsNotesAndDate) {
    HostUpdater updater(config(QStringLiteral("2.9.0")));
    struct Case {
        const char* version;
        bool offered;
    };
    for (const Case& c : {Case{"2.10.0", true}, Case{"2.9.0", false}, Case{"2.8.12", false}}) {
        server.serve(QStringLiteral("/latest.json"),
                     {.body = test::manifestJson(
                          QString::fromLatin1(c.version), QStringLiteral("pkg/tallivo.tar.gz"),
                          QStringLiteral("sig"), QStringLiteral("Faster printing.\nFixes."),
                          QStringLiteral("2026-12-01"))});
        const CheckResult r = check(updater);
        EXPECT_EQ(r.error, QString()) << c.version;
        ASSERT_EQ(r.handle.has_value(), c.offered) << c.version;
        if (c.offered) {
            EXPECT_EQ(r.handle->version, QStringLiteral("2.10.0"));
            EXPECT_EQ(r.handle->body, QStringLiteral("Faster printing.\nFixes."));
            EXPECT_EQ(r.handle->date, QStringLiteral("2026-12-01"));
            // A relative package address is taken from where the manifest was served.
            EXPECT_EQ(r.handle->url, server.url(QStringLiteral("/pkg/tallivo.tar.gz")));
        }
    }
}

TEST_F(HostUpdaterTest, RefusesPlainHttpAwayFromLoopbackAndManifestsItCannotUse) {
    UpdaterConfig c = config();
    c.endpoint = QStringLiteral("http://updates.example.com/latest.json");
    HostUpdater remote(c);
    // The endpoint itself is checked: plain http away from loopback fails the check with a message
    // naming HTTPS.
    EXPECT_TRUE(check(remote).error.contains(QLatin1String("HTTPS")));

    HostUpdater updater(config());
    // This manifest lists only macos-arm64, so a linux-x86_64 updater must report that its
    // platform was not found.
    server.serve(
        QStringLiteral("/latest.json"),
        {.body = test::manifestJson(QStringLiteral("3.0.0"), QStringLiteral("a.tar.gz"),
                                    QStringLiteral("sig"), {}, {}, QStringLiteral("macos-arm64"))});
    EXPECT_TRUE(check(updater).error.contains(QLatin1String("not found")));
    // An absolute package address in the manifest is held to the same HTTPS rule as the endpoint.
    server.serve(QStringLiteral("/latest.json"),
                 {.body = test::manifestJson(QStringLiteral("3.0.0"),
                                             QStringLiteral("http://example.com/a.tar.gz"),
                                             QStringLiteral("sig"))});
    EXPECT_TRUE(check(updater).error.contains(QLatin1String("HTTPS")));
    server.serve(QStringLiteral("/latest.json"), {.body = "{not json"});
    EXPECT_FALSE(check(updater).error.isEmpty());
    // An HTTP error status must be reported with its code in the message.
    server.serve(QStringLiteral("/latest.json"), {.status = 404});
    const QString notThere = check(updater).error;
    EXPECT_TRUE(notThere.contains(QLatin1String("404"))) << notThere.toStdString();
}

// Uses the release tool's own archive and manifest. The install must leave exactly the new tree,
// and the events must be Started with the archive size, one collapsed Progress, then Finished.
TEST_F(HostUpdaterTest, InstallsTheReleaseToolsPackageBySwappingTheFolder) {
    const QString newTree = test::writeInstallTree(
        dir.filePath(QStringLiteral("build")), QStringLiteral("stage"), QStringLiteral("2.10.0"));
    const QByteArray newDigest = test::treeDigest(newTree);
    const test::Release release = test::makeRelease(
        newTree, QStringLiteral("2.10.0"), key, dir.filePath(QStringLiteral("out")),
        server.url(QStringLiteral("/files/")), QStringLiteral("Notes"));
    server.serve(QStringLiteral("/latest.json"), {.body = release.manifest});
    server.serve(QStringLiteral("/files/") + release.archiveName, {.body = release.archive});

    HostUpdater updater(config());
    const CheckResult found = check(updater);
    ASSERT_TRUE(found.handle) << found.error.toStdString();
    EXPECT_EQ(found.handle->body, QStringLiteral("Notes"));
    const InstallResult r = install(updater, *found.handle);
    EXPECT_TRUE(r.done) << r.error.toStdString();
    EXPECT_EQ(r.events, (QStringList{QStringLiteral("Started %1").arg(release.archive.size()),
                                     QStringLiteral("Progress"), QStringLiteral("Finished")}));
    EXPECT_EQ(test::treeDigest(installRoot), newDigest);

    // The replaced version stays beside the new one until the new one has started.
    const QDir apps(dir.filePath(QStringLiteral("apps")));
    // The replaced tree is renamed to tallivo.previous-* beside the install and must still hold
    // the 2.9.0 tree exactly.
    const QStringList kept = apps.entryList({QStringLiteral("tallivo.previous-*")}, QDir::Dirs);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(test::treeDigest(apps.filePath(kept.first())), before);
    // Once the new version has started, removePreviousInstalls deletes the kept tree, leaving
    // tallivo as the only entry in apps.
    removePreviousInstalls(installRoot);
    EXPECT_TRUE(apps.entryList({QStringLiteral("tallivo.previous-*")}, QDir::Dirs).isEmpty());
    EXPECT_EQ(apps.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("tallivo")});
}

// Three refusals: an archive with two top-level folders, one whose single folder holds only an
// empty subfolder and no program, and a path that does not exist. Each must throw and leave both
// the install and the apps folder untouched.
TEST_F(HostUpdaterTest, PackagesWithoutOneApplicationFolderAreRefusedAndChangeNothing) {
    const QString out = dir.filePath(QStringLiteral("bad"));
    QDir().mkpath(out + QStringLiteral("/a/x"));
    QDir().mkpath(out + QStringLiteral("/b/y"));
    const QString twoTops = out + QStringLiteral("/two.tar.gz");
    const QString noExe = out + QStringLiteral("/noexe.tar.gz");
    ASSERT_EQ(QProcess::execute(QStringLiteral("tar"),
                                {QStringLiteral("-czf"), twoTops, QStringLiteral("-C"), out,
                                 QStringLiteral("a"), QStringLiteral("b")}),
              0);
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), noExe,
                                                  QStringLiteral("-C"), out, QStringLiteral("a")}),
        0);
    for (const QString& archive :
         QStringList{twoTops, noExe, out + QStringLiteral("/missing.tar.gz")}) {
        EXPECT_THROW(installPackage(archive, installRoot), UserError) << archive.toStdString();
        EXPECT_EQ(test::treeDigest(installRoot), before);
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("apps")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("tallivo")});
    }
}

TEST_F(HostUpdaterTest, AFolderOfThePackageManagerIsNotReplaced) {
    const auto refusal = [](const QString& root) {
        try {
            checkInstallable(root);
        } catch (const UserError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(installRoot), QString());
    // A shared prefix such as /usr holds other programs beside Tallivo.
    const QString shared = test::writeInstallTree(dir.filePath(QStringLiteral("usr")),
                                                  QStringLiteral("local"), QStringLiteral("2.9.0"));
    // One extra file in bin makes the folder look shared with other programs, and that must be
    // refused as a package manager's folder.
    QFile(shared + QStringLiteral("/bin/other-tool")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(refusal(shared).contains(QLatin1String("package manager")));
    EXPECT_TRUE(refusal(QStringLiteral("/usr")).contains(QLatin1String("package manager")));
    // An empty install root is refused with the "cannot update itself" wording.
    EXPECT_TRUE(refusal(QString()).contains(QLatin1String("cannot update itself")));
}

TEST_F(HostUpdaterTest, AFolderThisUserCannotWriteIsNotReplaced) {
    const auto refusal = [](const QString& root) {
        try {
            checkInstallable(root);
        } catch (const UserError& e) {
            return e.message();
        }
        return QString();
    };
    // Root ignores mode bits, so the refusal cannot be observed under it.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere; folder permissions do not bind";
    const QString apps = dir.filePath(QStringLiteral("apps"));
    // Makes apps read and execute only for the owner, so the install folder cannot be replaced
    // inside it. Permissions are restored before any assertion, so a failure cannot leave
    // QTemporaryDir unable to delete the folder.
    QFile::setPermissions(apps, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString text = refusal(installRoot);
    QFile::setPermissions(apps,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(text.contains(QLatin1String("package manager"))) << text.toStdString();
}

TEST_F(HostUpdaterTest, AnUnwritableInstallIsRefusedBeforeAnythingIsDownloaded) {
    UpdaterConfig c = config();
    c.installRoot.clear();
    HostUpdater updater(c);
    // A handcrafted handle, given an install root that is empty, must be refused before any
    // request reaches the server.
    UpdateHandle h{QStringLiteral("2.10.0"),
                   {},
                   {},
                   server.url(QStringLiteral("/p.tar.gz")),
                   QStringLiteral("sig")};
    const InstallResult r = install(updater, h);
    EXPECT_TRUE(r.error.contains(QLatin1String("cannot update itself")));
    EXPECT_TRUE(server.requests.isEmpty());
}

// A genuine signed package is only the package its signed comment names: replayed under a newer
// version, offered to another platform, or not newer than the running version, it is refused
// before a byte of it is fetched.
TEST_F(HostUpdaterTest, APackageIsRefusedUnlessItsSignedCommentIsWhatTheManifestOffers) {
    // Each case signs a package for signedVersion and signedPlatform, offers it as offeredAs, and
    // runs as "running". The signed comment disagrees with the offer in exactly one way per case.
    struct Case {
        const char* what;
        QString signedVersion, signedPlatform, offeredAs;
        QString running;
        const char* refusalHas;
    };
    const Case cases[] = {
        {"replayed older version", QStringLiteral("2.8.0"), QStringLiteral("linux-x86_64"),
         QStringLiteral("2.10.0"), QStringLiteral("2.9.0"), "is for Tallivo 2.8.0"},
        {"other platform", QStringLiteral("2.10.0"), QStringLiteral("linux-arm64"),
         QStringLiteral("2.10.0"), QStringLiteral("2.9.0"), "is for linux-arm64"},
        {"not newer than running", QStringLiteral("2.10.0"), QStringLiteral("linux-x86_64"),
         QStringLiteral("2.10.0"), QStringLiteral("2.10.0"), "not newer than the running 2.10.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Signed p = package(c.signedVersion, c.signedPlatform);
        // Cleared on every round so that each case sees only its own requests.
        server.requests.clear();
        server.serve(QStringLiteral("/p.tar.gz"), {.body = p.archive});
        HostUpdater updater(config(c.running));
        // The empty fields leave the notes and date unset, and the last field is the size a
        // manifest would give.
        UpdateHandle h{c.offeredAs, {}, {}, server.url(QStringLiteral("/p.tar.gz")), p.signature,
                       p.archive.size()};
        const InstallResult r = install(updater, h);
        EXPECT_FALSE(r.done);
        EXPECT_TRUE(r.error.contains(QLatin1String("signature"))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.refusalHas))) << r.error.toStdString();
        // No request at all: the signed comment must be compared with the offer before any
        // download starts.
        EXPECT_TRUE(server.requests.isEmpty());
        EXPECT_EQ(test::treeDigest(installRoot), before);
        EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
    }
    // The one it names installs.
    const Signed p = package(QStringLiteral("2.10.0"), QStringLiteral("linux-x86_64"));
    server.serve(QStringLiteral("/p.tar.gz"), {.body = p.archive});
    HostUpdater updater(config());
    const InstallResult ok = install(
        updater, UpdateHandle{QStringLiteral("2.10.0"), {}, {},
                              server.url(QStringLiteral("/p.tar.gz")), p.signature,
                              p.archive.size()});
    EXPECT_TRUE(ok.done) << ok.error.toStdString();
}

// The download stops at the size the manifest gives: a server that sends more, announced or
// not, gets nothing installed and leaves no file behind.
TEST_F(HostUpdaterTest, ADownloadBeyondTheAnnouncedSizeIsStoppedAndLeavesNothing) {
    const Signed p = package(QStringLiteral("2.10.0"), QStringLiteral("linux-x86_64"));
    // 3 << 20 adds 3,145,728 zero bytes, far beyond the size the manifest gives.
    const QByteArray padded = p.archive + QByteArray(3 << 20, '\0');
    for (const bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "with Content-Length" : "without Content-Length");
        // Served once with a Content-Length for the padded size and once without one. The limit
        // must therefore hold both when the length is known in advance and when it is only
        // discovered while receiving.
        server.serve(QStringLiteral("/p.tar.gz"), {.body = padded, .announceLength = announce});
        HostUpdater updater(config());
        const InstallResult r = install(
            updater, UpdateHandle{QStringLiteral("2.10.0"), {}, {},
                                  server.url(QStringLiteral("/p.tar.gz")), p.signature,
                                  p.archive.size()});
        EXPECT_FALSE(r.done);
        EXPECT_TRUE(r.error.contains(QLatin1String("larger than the"))) << r.error.toStdString();
        EXPECT_EQ(test::treeDigest(installRoot), before);
        EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
        QTest::qWait(50);  // the download's folder goes when its reply is deleted
        EXPECT_EQ(downloads(), QStringList());
    }

    // A manifest that gives no size, or one beyond the ceiling, offers nothing to install.
    HostUpdater updater(config());
    // -1 asks manifestJson for the case without a size, and kMaxPackageBytes + 1 is one byte over
    // the ceiling. Each must fail the check with an error rather than offer a handle.
    for (const qint64 size : {qint64(-1), kMaxPackageBytes + 1}) {
        server.serve(QStringLiteral("/latest.json"),
                     {.body = test::manifestJson(QStringLiteral("2.10.0"),
                                                 QStringLiteral("p.tar.gz"), p.signature, {}, {},
                                                 QStringLiteral("linux-x86_64"), size)});
        const CheckResult r = check(updater);
        EXPECT_FALSE(r.handle.has_value()) << size;
        EXPECT_FALSE(r.error.isEmpty()) << size;
    }
}

// Runs only inside the child process of UpdateKilled.BetweenTheSwitchAndTheFirstStart.
TEST(UpdateChild, Install) {
    // The parent passes the archive and root through the environment. Without them the test skips,
    // so an ordinary run does nothing here. The versions 2.9.0 and 2.10.0 reappear in the rollback
    // notice the parent expects.
    const QString archive = qEnvironmentVariable("TALLIVO_UPDATE_CHILD_ARCHIVE");
    if (archive.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    installPackage(archive, qEnvironmentVariable("TALLIVO_UPDATE_CHILD_ROOT"),
                   QStringLiteral("2.9.0"), QStringLiteral("2.10.0"));
}

// Killed right after the folders were switched: there is a runnable bin/tallivo at every
// instant; the new version either reports a good start (and the old tree goes), or does not
// within the limit and the old version comes back with a notice.
TEST_F(HostUpdaterTest, KilledBetweenTheSwitchAndTheFirstStartItComesBackByItself) {
    // Guards against running the parent's own test inside a child process.
    if (!qEnvironmentVariable("TALLIVO_UPDATE_CHILD_ARCHIVE").isEmpty()) GTEST_SKIP();
    const Signed p = package(QStringLiteral("2.10.0"), QStringLiteral("linux-x86_64"));
    const QString archive = dir.filePath(QStringLiteral("p.tar.gz"));
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(p.archive);
    }
    // package() built its tree under trees/ named version+platform, so this is the tree inside the
    // archive.
    const QString newTree = dir.filePath(QStringLiteral("trees/2.10.0linux-x86_64"));
    const QByteArray newDigest = test::treeDigest(newTree);
    for (const bool startsWell : {false, true}) {
        SCOPED_TRACE(startsWell ? "the new version starts" : "the new version never starts");
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("TALLIVO_UPDATE_CHILD_ARCHIVE"), archive);
        e.insert(QStringLiteral("TALLIVO_UPDATE_CHILD_ROOT"), installRoot);
        // Asks the child install to die at step 1, which the parent expects to see as a crash
        // exit.
        e.insert(QStringLiteral("TALLIVO_KILL_AT_UPDATE_STEP"), QStringLiteral("1"));
        // Runs this same binary with only the child test selected, and discards its output.
        e.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("UpdateChild.Install"));
        child.setProcessEnvironment(e);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), QStringList{});
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        // After the kill, bin/tallivo is executable, the install already equals the new tree, and
        // the update is marked as awaiting its first start.
        EXPECT_TRUE(QFileInfo(installRoot + QStringLiteral("/bin/tallivo")).isExecutable());
        EXPECT_EQ(test::treeDigest(installRoot), newDigest);
        EXPECT_TRUE(updateAwaitsStart(installRoot));
        // Within the limit nothing is rolled back.
        EXPECT_EQ(rollBackUnstartedUpdate(installRoot, QDateTime::currentMSecsSinceEpoch(),
                                          3600000),
                  QString());
        if (startsWell) {
            removePreviousInstalls(installRoot);
            EXPECT_EQ(test::treeDigest(installRoot), newDigest);
            EXPECT_FALSE(updateAwaitsStart(installRoot));
            EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
        } else {
            // A limit of 0 ms means any wait has run out, so 2.9.0 is restored and the notice text
            // is returned.
            EXPECT_EQ(rollBackUnstartedUpdate(installRoot, QDateTime::currentMSecsSinceEpoch(), 0),
                      QStringLiteral("The update to 2.10.0 could not start; Tallivo 2.9.0 was "
                                     "restored."));
            EXPECT_EQ(test::treeDigest(installRoot), before);
            // The restored version shows the notice once and clears the failed tree.
            EXPECT_EQ(takeUpdateNotice(installRoot),
                      QStringLiteral("The update to 2.10.0 could not start; Tallivo 2.9.0 was "
                                     "restored."));
            EXPECT_EQ(takeUpdateNotice(installRoot), QString());
            removePreviousInstalls(installRoot);
            EXPECT_EQ(test::treeDigest(installRoot), before);
            EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
        }
        // Back to the old version for the next round.
        if (startsWell) {
            // Only the round where the new version started leaves 2.10.0 installed, so that round
            // rebuilds the 2.9.0 tree the fixture began with.
            QDir(installRoot).removeRecursively();
            test::writeInstallTree(dir.filePath(QStringLiteral("apps")), QStringLiteral("tallivo"),
                                   QStringLiteral("2.9.0"));
        }
    }
}

// A new version that exits at start never reports a good start: the old version, still waiting
// for it, switches back and leaves the notice.
TEST_F(HostUpdaterTest, ANewVersionThatExitsAtStartIsRolledBack) {
    const Signed p = package(QStringLiteral("2.10.0"), QStringLiteral("linux-x86_64"));
    const QString archive = dir.filePath(QStringLiteral("p.tar.gz"));
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(p.archive);
    }
    // Installs straight from the local archive, without any download, which leaves the update
    // awaiting its first start.
    installPackage(archive, installRoot, QStringLiteral("2.9.0"), QStringLiteral("2.10.0"));
    ASSERT_TRUE(updateAwaitsStart(installRoot));
    // The package's bin/tallivo prints its version and exits: no good start.
    EXPECT_EQ(superviseUpdatedStart(installRoot, 20000), 0);
    EXPECT_FALSE(updateAwaitsStart(installRoot));
    EXPECT_EQ(test::treeDigest(installRoot), before);
    EXPECT_EQ(takeUpdateNotice(installRoot),
              QStringLiteral("The update to 2.10.0 could not start; Tallivo 2.9.0 was restored."));
    removePreviousInstalls(installRoot);
    EXPECT_EQ(appsEntries(), QStringList{QStringLiteral("tallivo")});
}

}  // namespace
}  // namespace tallivo
