#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

namespace tallivo::test {

/// A private CUPS scheduler for one test: its own folders and socket in a temp dir, reached by
/// pointing CUPS_SERVER at that socket (for this process and the programs it starts). Its
/// printers print into a file through the generic PDF driver, so what the printer "printed" is a
/// PDF the test can measure.
class CupsServer {
public:
    CupsServer();
    ~CupsServer();
    /// Starts the scheduler and waits until it answers; false with the reason otherwise.
    bool start(QString* why);
    /// Adds an enabled, accepting printer whose output lands in outputOf(name).
    bool addPrinter(const QString& name, QString* why);
    /// Runs a CUPS command (lpadmin, cupsdisable, cupsreject, lpstat...) against this scheduler.
    bool command(const QString& program, const QStringList& arguments, QString* output = nullptr);
    /// The file a printer's last job was written to.
    QString outputOf(const QString& name) const;
    /// Waits until every job has left the queue (printed, cancelled or aborted).
    bool waitUntilIdle(int timeoutMs = 30000);
    QString socket() const;
    void stop();

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> cupsd_;
};

}  // namespace tallivo::test
