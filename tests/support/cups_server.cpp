/*
 * Runs a throwaway CUPS scheduler out of a QTemporaryDir. start writes cups-files.conf and
 * cupsd.conf so that every folder the scheduler uses and its listening socket lie inside that dir,
 * launches cupsd in the foreground and polls lpstat until it reports running. addPrinter and
 * waitUntilIdle go through command, which starts each tool with CUPS_SERVER set to this socket;
 * start also sets it in this process's environment for the code under test. stop, also run by the
 * destructor, ends cupsd, and the temporary dir is removed when the object is destroyed.
 */
#include "support/cups_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace tallivo::test {

namespace {

// The scheduler and its admin tools live in sbin, which a non-login shell's PATH may leave out.
QString program(const QString& name) {
    // Looks in PATH first, then in the fixed folders; if neither holds the program, the bare name
    // is returned so that QProcess fails on it and reports its own error.
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    return found.isEmpty() ? name : found;
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    // Succeeds only when the file was opened, truncated and every byte written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

}  // namespace

CupsServer::CupsServer() = default;

CupsServer::~CupsServer() { stop(); }

QString CupsServer::socket() const { return dir_.filePath(QStringLiteral("cups.sock")); }

QString CupsServer::outputOf(const QString& name) const {
    return dir_.filePath(QStringLiteral("out/") + name + QStringLiteral(".pdf"));
}

bool CupsServer::start(QString* why) {
    if (!dir_.isValid()) {
        *why = QStringLiteral("no temporary folder");
        return false;
    }
    // The scheduler runs its filters as lp: every folder it reads or writes must let lp in.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    const QDir d(dir_.path());
    for (const char* sub : {"root", "spool", "cache", "state", "log", "out"}) d.mkpath(QLatin1String(sub));
    // The output folder is opened to everyone for writing, so a filter running as lp can create
    // the printed PDF there.
    QFile::setPermissions(d.filePath(QStringLiteral("out")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QByteArray root = dir_.path().toUtf8();
    QByteArray files = "ServerRoot " + root + "/root\nRequestRoot " + root + "/spool\nCacheDir " +
                       root + "/cache\nStateDir " + root + "/state\nErrorLog " + root +
                       "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                       "/log/page_log\nFileDevice Yes\n";
    // Only when the test runs as root is the scheduler told to run as lp; otherwise it keeps the
    // invoking user.
    if (::getuid() == 0) files += "User lp\nGroup lp\nSystemGroup root\n";
    // Listens on the socket only, with no web interface or browsing, and every location, /admin
    // included, is open, so lpadmin works without authentication.
    const QByteArray conf = "Listen " + socket().toUtf8() +
                            "\nLogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                            "</Policy>\n";
    if (!writeText(d.filePath(QStringLiteral("root/cups-files.conf")), files) ||
        !writeText(d.filePath(QStringLiteral("root/cupsd.conf")), conf)) {
        *why = QStringLiteral("could not write the scheduler's configuration");
        return false;
    }
    // Set in this process so that print code under test, and any program it starts, talks to this
    // scheduler instead of the system one.
    qputenv("CUPS_SERVER", socket().toUtf8());
    cupsd_ = std::make_unique<QProcess>();
    cupsd_->setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground as QProcess's own child, so terminate and kill in stop
    // reach it; -c and -s point it at the two files just written.
    cupsd_->start(program(QStringLiteral("cupsd")),
                  {QStringLiteral("-f"), QStringLiteral("-c"),
                   d.filePath(QStringLiteral("root/cupsd.conf")), QStringLiteral("-s"),
                   d.filePath(QStringLiteral("root/cups-files.conf"))});
    if (!cupsd_->waitForStarted(10000)) {
        *why = QStringLiteral("cupsd did not start: ") + cupsd_->errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Polls every 100 ms for up to 20 s: ready means the socket exists and lpstat -r reports the
    // scheduler running; a scheduler that has exited ends the wait early.
    while (t.elapsed() < 20000) {
        QString out;
        if (QFileInfo::exists(socket()) &&
            command(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) &&
            out.contains(QLatin1String("is running")))
            return true;
        if (cupsd_->state() == QProcess::NotRunning) break;
        QThread::msleep(100);
    }
    *why = QStringLiteral("cupsd did not answer: ") + QString::fromLocal8Bit(cupsd_->readAll());
    QFile log(d.filePath(QStringLiteral("log/error_log")));
    if (log.open(QIODevice::ReadOnly)) *why += QString::fromLocal8Bit(log.readAll().right(2000));
    return false;
}

bool CupsServer::command(const QString& program, const QStringList& arguments, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket());
    p.setProcessEnvironment(env);
    p.start(tallivo::test::program(program), arguments);
    // A tool still running after 30 s counts as failed and yields no output; a tool that finished
    // yields its output even with a non-zero exit, which addPrinter passes on as the reason.
    if (!p.waitForFinished(30000)) return false;
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool CupsServer::addPrinter(const QString& name, QString* why) {
    // The generic PDF driver runs the job through the same filter a real printer's queue does,
    // where scaling would happen, and writes the result to a file.
    const QString ppd = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    // -E enables the printer and makes it accept jobs, and -v sends its jobs to outputOf(name)
    // through the file device.
    QString out;
    if (command(QStringLiteral("lpadmin"),
                {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                 QStringLiteral("file://") + outputOf(name), QStringLiteral("-P"), ppd},
                &out))
        return true;
    *why = QStringLiteral("lpadmin: ") + out;
    return false;
}

// lpstat -o lists jobs not yet finished, so empty output means idle; a failing lpstat counts as
// not idle and the loop keeps trying until the timeout.
bool CupsServer::waitUntilIdle(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QString out;
        if (command(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &out) &&
            out.trimmed().isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

void CupsServer::stop() {
    // Returns at once when start never created a process or stop already ran, because cupsd_ is
    // reset at the end.
    if (!cupsd_) return;
    cupsd_->terminate();
    // Gives cupsd 5 s to exit after SIGTERM before killing it.
    if (!cupsd_->waitForFinished(5000)) {
        cupsd_->kill();
        cupsd_->waitForFinished(5000);
    }
    cupsd_.reset();
}

}  // namespace tallivo::test
