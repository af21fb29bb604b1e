#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace tallivo::test {

/// A tiny HTTP/1.1 server on 127.0.0.1 inside the test: the update endpoint and package host.
/// Each path answers with a prepared reply; anything else is a 404.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        bool announceLength = true;  ///< send Content-Length (else the body ends at close)
        qint64 closeAfter = -1;      ///< close the connection after this many body bytes
        qint64 stallAfter = -1;      ///< hold the rest of the body back until release()
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;
    QString url(const QString& path) const;
    void serve(const QString& path, const Reply& reply) { replies_[path] = reply; }
    /// Sends the held-back rest of every stalled body and ends those replies.
    void release();
    /// Paths requested so far, in order.
    QStringList requests;

private:
    void answer(QTcpSocket* socket);

    QTcpServer* server_;
    QMap<QString, Reply> replies_;
    struct Stalled {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Stalled> stalled_;
};

/// A throwaway minisign key pair made by the real `minisign` tool (no password).
struct MinisignKey {
    QString publicFile;
    QString secretFile;
    /// The key as the build setting carries it: Base64 of the whole public key file.
    QString setting() const;
};
MinisignKey makeMinisignKey(const QString& dir);
/// Signs a file with the `minisign` tool and returns the .minisig text.
QString minisignSign(const MinisignKey& key, const QString& file, const QString& trustedComment,
                     bool legacy = false);

/// A release made by tools/release from an install tree: the archive bytes, its signature and
/// the manifest.
struct Release {
    QString archivePath;
    QByteArray archive;
    QString signature;
    QByteArray manifest;
    QString archiveName;
};
Release makeRelease(const QString& tree, const QString& version, const MinisignKey& key,
                    const QString& outDir, const QString& baseUrl, const QString& notes = {});

/// Writes a small install tree (bin/tallivo, share/tallivo/resources/...) whose files name
/// `version`, and returns its folder.
QString writeInstallTree(const QString& parentDir, const QString& folderName,
                         const QString& version);

/// SHA-256 over every path, type, permission and file content under `dir`: equal exactly when
/// the trees are byte-identical.
QByteArray treeDigest(const QString& dir);

/// A manifest text (JSON) with one platform entry; `size` is the package size it announces
/// (none when negative).
QByteArray manifestJson(const QString& version, const QString& url, const QString& signature,
                        const QString& notes = {}, const QString& date = {},
                        const QString& platform = QStringLiteral("linux-x86_64"),
                        qint64 size = 1024);

}  // namespace tallivo::test
