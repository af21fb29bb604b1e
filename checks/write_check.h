#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "checks/print_run.h"
#include "core/format/money.h"

namespace tallivo {

/// The largest amount a check carries: its amount box and words line hold no more.
inline constexpr Cents kMaxCheckCents = 99'999'999'999;

/// A check as the Write Check screen (or any other front end) gathers it, as typed.
struct WriteCheckInput {
    std::optional<qint64> accountId;  ///< none when no account is chosen
    QString date;                     ///< yyyy-mm-dd; empty when the field holds no date
    QString payee;                    ///< as typed; stored trimmed
    QString amount;                   ///< as typed ("1,234.56")
    QString memo;
    std::optional<qint64> contactId;  ///< a contact picked for the payee
    bool savePayeeAsContact = true;   ///< without a picked contact, file the payee as one
    bool printNow = false;            ///< start the print run of this one check
    int startPosition = 1;            ///< three per sheet: where on the sheet it prints (1-3)
};

/// A check written: its register entry and, for Print now, the run that prints it (nothing of
/// it written yet: the caller draws the batch and hands it to finishPrintBatch).
struct WrittenCheck {
    qint64 entryId = 0;
    qint64 checkNumber = 0;
    Cents amountCents = 0;
    std::optional<qint64> contactId;  ///< the contact the entry is linked to
    std::optional<PrintRun> run;      ///< set for printNow when the run could start
    std::exception_ptr runFailure;    ///< why the run of a printNow check could not start
};

/// The first refusal of the check as typed, in the words every front end shows, or none:
/// "Add a bank account first", "Payee is required", "Enter an amount greater than zero",
/// "Amount too large for a check", "Enter a valid date for the check". Reads nothing.
std::optional<QString> writeCheckProblem(const WriteCheckInput& input);

/// Writes a check: refuses (UserError, nothing written and no number taken) what
/// writeCheckProblem refuses, an account that is gone, text the check cannot print or that runs
/// over its box on the paper that prints it, and, for Print now, an account whose number cannot
/// be read now. Then the payee's contact (the picked one, or one filed by name), the entry with
/// its number and audit row, and the link between them commit in one transaction. For Print now
/// it then starts the run of that one check into `folder` (startSingleCheckRun); the check is
/// written by then, so a failure to start is handed back in `runFailure`, never thrown.
WrittenCheck writeCheck(const WriteCheckInput& input, const QString& folder = QString());

}  // namespace tallivo
