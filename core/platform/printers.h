#pragma once

#include <QList>
#include <QString>

namespace tallivo {

struct PrinterInfo {
    QString name;         ///< the queue's name, as the printing service knows it
    QString description;  ///< what the user called it, when that differs; may be empty
    bool isDefault = false;
};

/// The system's printing service. A job is handed over held and started only once its checks
/// are recorded as printed, so a refusal at any step leaves nothing printed and nothing marked.
/// Every failure is a UserError in words the screen shows as they are.
class Printers {
public:
    virtual ~Printers() = default;
    /// The printers this computer prints to. Throws when the printing service cannot be reached.
    virtual QList<PrinterInfo> list() = 0;
    /// Gives `pdf` to `printer` as one held job printed at actual size on Letter, one copy, one
    /// side. Refuses a printer that is missing, paused or not accepting jobs before sending.
    /// Gives back the job's number.
    virtual int submitHeld(const QString& printer, const QByteArray& pdf, const QString& title) = 0;
    /// Lets a held job print.
    virtual void release(const QString& printer, int job) = 0;
    /// Withdraws a job; quiet when it is already gone.
    virtual void cancel(const QString& printer, int job) = 0;
};

}  // namespace tallivo
