/*
 * Fixtures for the self-update tests: a loopback HTTP server whose per-path replies can be cut
 * short, closed early or held back, plus helpers around the minisign tool and the release
 * packaging script. Those helpers produce keys, signatures, archives and manifests, write a fake
 * install tree, digest a tree for comparison and build manifest JSON by hand. The server keeps the
 * replies_ map, the requests log and the stalled_ list. serve() must be called before a client
 * asks for a path, and release() finishes any stalled bodies. The file helpers throw
 * std::runtime_error on failure instead of failing the test.
 */
#include "support/update_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

namespace tallivo::test {

namespace {

// Only the statuses the tests use get a real phrase. Any other code still yields a well-formed
// status line; 302, for example, becomes "HTTP/1.1 302 Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Merges stdout and stderr so a failure message carries both. A 60-second timeout, a crash or a
// non-zero exit each throw with the command line and its output; on success the merged output is
// returned.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(QString(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                                         QStringLiteral(" failed: ") +
                                         QString::fromLocal8Bit(p.readAll()))
                                     .toStdString());
    return QString::fromLocal8Bit(p.readAll());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first, so callers can write nested paths such as bin/tallivo into
    // a tree that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write is treated like a failed open.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : server_(new QTcpServer(this)) {
    // Port 0 lets the system pick a free port; url() reads back the one it chose.
    if (!server_->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot listen on 127.0.0.1");
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            // Each socket deletes itself once the client hangs up; the QPointer held in stalled_
            // then becomes null.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // A request can arrive in pieces, so bytes accumulate in a dynamic property until the
            // blank line that ends the headers appears. Any request body is ignored, and data
            // arriving after the answer is dropped.
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                if (s->property("answered").toBool()) return;
                QByteArray buffered = s->property("buffer").toByteArray() + s->readAll();
                s->setProperty("buffer", buffered);
                if (buffered.contains("\r\n\r\n")) answer(s);
            });
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QString LoopbackHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path);
}

void LoopbackHttpServer::answer(QTcpSocket* s) {
    s->setProperty("answered", true);
    const QByteArray head = s->property("buffer").toByteArray();
    // The path is the second token of the request line, query string included: "GET /latest.json
    // HTTP/1.1" gives "/latest.json". A malformed line yields an empty path, which is still
    // logged.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    requests << path;
    Reply r;
    if (replies_.contains(path)) {
        r = replies_.value(path);
    } else {
        r.status = 404;
        r.body = "no such file";
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) +
                     "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    // Without Content-Length the client can find the end of the body only when the connection
    // closes.
    if (r.announceLength) out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "\r\n";
    s->write(out);
    // closeAfter wins over stallAfter. With a 100-byte body and closeAfter 40, the client gets 40
    // bytes and then the close, even though the header announced 100.
    if (r.closeAfter >= 0) {
        s->write(r.body.left(r.closeAfter));
        s->flush();
        s->disconnectFromHost();
        return;
    }
    // The rest of the body waits in stalled_ with the socket left open, so a client can be
    // observed mid-download.
    if (r.stallAfter >= 0) {
        s->write(r.body.left(r.stallAfter));
        s->flush();
        stalled_.append(Stalled{s, r.body.mid(r.stallAfter)});
        return;
    }
    s->write(r.body);
    s->disconnectFromHost();
}

void LoopbackHttpServer::release() {
    for (const Stalled& st : std::as_const(stalled_)) {
        // A socket the client already closed has been deleted, so its null QPointer is skipped.
        if (!st.socket) continue;
        st.socket->write(st.rest);
        st.socket->disconnectFromHost();
    }
    stalled_.clear();
}

// Reads the file on each call, so it throws if the key pair has not been written yet.
QString MinisignKey::setting() const { return QString::fromLatin1(readAll(publicFile).toBase64()); }

MinisignKey makeMinisignKey(const QString& dir) {
    QDir().mkpath(dir);
    MinisignKey k{QDir(dir).filePath(QStringLiteral("minisign.pub")),
                  QDir(dir).filePath(QStringLiteral("minisign.key"))};
    // -W leaves the secret key unencrypted so signing asks for no password, and -f overwrites an
    // existing pair in dir.
    run(QStringLiteral("minisign"),
        {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
         k.publicFile, QStringLiteral("-s"), k.secretFile});
    return k;
}

QString minisignSign(const MinisignKey& key, const QString& file, const QString& trustedComment,
                     bool legacy) {
    const QString sig = file + QStringLiteral(".minisig");
    QStringList args{QStringLiteral("-S"),
                     QStringLiteral("-s"),
                     key.secretFile,
                     QStringLiteral("-m"),
                     file,
                     QStringLiteral("-x"),
                     sig,
                     QStringLiteral("-t"),
                     trustedComment};
    if (legacy) args.insert(1, QStringLiteral("-l"));
    run(QStringLiteral("minisign"), args);
    return QString::fromUtf8(readAll(sig));
}

Release makeRelease(const QString& tree, const QString& version, const MinisignKey& key,
                    const QString& outDir, const QString& baseUrl, const QString& notes) {
    // A fixed --date keeps the manifest's date independent of when the test runs.
    QStringList args{QStringLiteral(TALLIVO_SOURCE_DIR "/tools/release/make_release.py"),
                     QStringLiteral("package"),
                     QStringLiteral("--tree"),
                     tree,
                     QStringLiteral("--version"),
                     version,
                     QStringLiteral("--secret-key"),
                     key.secretFile,
                     QStringLiteral("--out"),
                     outDir,
                     QStringLiteral("--base-url"),
                     baseUrl,
                     QStringLiteral("--date"),
                     QStringLiteral("2026-12-01T10:00:00Z")};
    if (!notes.isEmpty()) {
        const QString notesFile = QDir(outDir).filePath(QStringLiteral("notes.txt"));
        writeFile(notesFile, notes.toUtf8());
        args << QStringLiteral("--notes-file") << notesFile;
    }
    run(QStringLiteral("/usr/bin/python3"), args);
    Release r;
    // The archive name is rebuilt from the version: version 1.2.0 gives
    // tallivo-1.2.0-linux-x86_64.tar.gz. If the script wrote a different name, readAll throws.
    r.archiveName = QStringLiteral("tallivo-%1-linux-x86_64.tar.gz").arg(version);
    r.archivePath = QDir(outDir).filePath(r.archiveName);
    r.archive = readAll(r.archivePath);
    r.signature = QString::fromUtf8(readAll(r.archivePath + QStringLiteral(".minisig")));
    r.manifest = readAll(QDir(outDir).filePath(QStringLiteral("latest.json")));
    return r;
}

QString writeInstallTree(const QString& parentDir, const QString& folderName,
                         const QString& version) {
    const QString root = QDir(parentDir).filePath(folderName);
    const QString exe = root + QStringLiteral("/bin/tallivo");
    // Every file embeds the version, so trees of different versions differ in content and
    // treeDigest tells them apart.
    writeFile(exe, "#!/bin/sh\necho tallivo " + version.toUtf8() + "\n");
    // Adds execute bits for owner, group and others so the script can be run.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner |
                                   QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeFile(root + QStringLiteral("/share/tallivo/resources/fonts/micr-e13b.ttf"),
              "font of " + version.toUtf8());
    writeFile(root + QStringLiteral("/share/applications/tallivo.desktop"),
              "[Desktop Entry]\nName=Tallivo " + version.toUtf8() + "\n");
    return root;
}

QByteArray treeDigest(const QString& dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next();
    // Sorting fixes the visiting order, so equal trees produce the same hash.
    entries.sort();
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& path : std::as_const(entries)) {
        const QFileInfo info(path);
        // Relative paths make the digest independent of where the tree lives. The permission
        // number and the d/f tag catch mode changes and file-versus-folder swaps, and only regular
        // files add content.
        h.addData(QDir(dir).relativeFilePath(path).toUtf8());
        h.addData(QByteArray::number(int(info.permissions())));
        h.addData(info.isDir() ? "d" : "f");
        if (info.isFile()) h.addData(readAll(path));
    }
    return h.result().toHex();
}

QByteArray manifestJson(const QString& version, const QString& url, const QString& signature,
                        const QString& notes, const QString& date, const QString& platform,
                        qint64 size) {
    QJsonObject entry{{QStringLiteral("url"), url}, {QStringLiteral("signature"), signature}};
    // A negative size leaves the key out. JSON numbers are doubles, hence the conversion.
    if (size >= 0) entry.insert(QStringLiteral("size"), double(size));
    QJsonObject m{{QStringLiteral("version"), version},
                  {QStringLiteral("platforms"), QJsonObject{{platform, entry}}}};
    // Empty notes or an empty date are left out rather than written as empty strings.
    if (!notes.isEmpty()) m.insert(QStringLiteral("notes"), notes);
    if (!date.isEmpty()) m.insert(QStringLiteral("date"), date);
    return QJsonDocument(m).toJson();
}

}  // namespace tallivo::test
