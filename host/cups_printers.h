#pragma once

#include "core/platform/printers.h"

namespace tallivo {

/// The printing service through CUPS (Linux and macOS), at the server the environment names
/// (CUPS_SERVER) or the system's own.
class CupsPrinters : public Printers {
public:
    QList<PrinterInfo> list() override;
    int submitHeld(const QString& printer, const QByteArray& pdf, const QString& title) override;
    void release(const QString& printer, int job) override;
    void cancel(const QString& printer, int job) override;
};

}  // namespace tallivo
