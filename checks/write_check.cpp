// Writing one check: the rules of the Write Check screen, whatever front end asks.

#include "checks/write_check.h"

#include "accounts/accounts.h"
#include "accounts/key_status.h"
#include "accounts/register.h"
#include "checks/paper_config.h"
#include "contacts/contacts.h"
#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/dates.h"
#include "core/platform/errors.h"

namespace tallivo {

std::optional<QString> writeCheckProblem(const WriteCheckInput& input) {
    if (!input.accountId) return QStringLiteral("Add a bank account first");
    if (input.payee.trimmed().isEmpty()) return QStringLiteral("Payee is required");
    const std::optional<Cents> cents = parseMoney(input.amount);
    if (!cents || *cents <= 0) return QStringLiteral("Enter an amount greater than zero");
    if (*cents > kMaxCheckCents) return QStringLiteral("Amount too large for a check");
    // A check needs a real date to be printed; an empty or impossible one is refused here.
    if (!isIsoDate(input.date)) return QStringLiteral("Enter a valid date for the check");
    return std::nullopt;
}

WrittenCheck writeCheck(const WriteCheckInput& input, const QString& folder) {
    if (const std::optional<QString> problem = writeCheckProblem(input)) throw UserError(*problem);
    const std::optional<Account> account = getAccount(*input.accountId);
    if (!account) throw UserError("That account no longer exists");
    const QString payee = input.payee.trimmed();

    // Text that would print as '?' or run over the amount box or the signature is refused before
    // anything is written, measured on the paper that will print it.
    CheckData draft;
    draft.payee = payee;
    draft.memo = input.memo;
    draft.account = checkAccountBlocks(*account);
    checkPrintable(draft);
    PaperConfig paper;
    try {
        paper = loadPaperConfig();
    } catch (const std::exception&) {
        // An unreadable paper row fails the print itself; the defaults measure meanwhile.
    }
    checkTextFits(draft, paper);
    // Nothing is written for a check that cannot print now.
    if (input.printNow)
        if (const QString problem = accountNumberProblem(*account); !problem.isEmpty())
            throw UserError(problem);

    WrittenCheck done;
    done.amountCents = *parseMoney(input.amount);
    EntryInput entry;
    entry.accountId = account->id;
    entry.type = EntryType::Check;
    entry.date = input.date;
    entry.payee = payee;
    entry.memo = input.memo;
    entry.amountCents = done.amountCents;
    {
        // The payee's contact, the check with its number and audit row, and the link between
        // them commit as one: no contact filed for a check that was never written.
        DbTransaction tx;
        EntryResult added;
        try {
            added = addEntry(entry);
        } catch (const DbError& e) {
            // The number is taken by another check of the account. addEntry moved the counter
            // past it; keeping that (nothing else is written yet) lets the next attempt take the
            // following number instead of failing on this one for ever.
            if (isUniqueClash(e)) tx.commit();
            throw;
        }
        done.entryId = added.id;
        done.checkNumber = added.checkNumber.value_or(0);
        done.contactId = input.contactId;
        if (!done.contactId && input.savePayeeAsContact) {
            Contact c = newContact();
            c.name = payee;
            done.contactId = upsertContactByName(c);
        }
        if (done.contactId) setEntryContact(done.entryId, done.contactId);
        tx.commit();
    }

    if (input.printNow) {
        try {
            done.run = startSingleCheckRun(done.entryId, folder);
            startRunAt(*done.run, paper, input.startPosition);
        } catch (...) {
            done.runFailure = std::current_exception();
        }
    }
    return done;
}

}  // namespace tallivo
