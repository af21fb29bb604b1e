#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "accounts/accounts.h"
#include "core/format/money.h"
#include "core/pdf/pdf_document.h"

namespace tallivo {

struct PaperConfig;
struct Transaction;

/// Who pays and through which bank: the `account` part of a drawn check.
struct CheckAccount {
    QString holderName;         ///< first line of the holder block, bold
    QList<CoHolder> coHolders;  ///< one line each: joiner, space, name (at most three)
    QStringList holderLines;    ///< address lines, none empty
    QString holderPhone;        ///< last holder line when it fits; may be empty
    QString bankName;           ///< first line of the bank block, bold
    QStringList bankLines;      ///< none, one or two lines under the bank name
    QString bankWebsite;        ///< printed right of the first bank line; may be empty
    QString routing;            ///< nine digits: the MICR transit field
    QString accountNumber;      ///< in the clear, in memory only: the MICR on-us field
    QString fractionalRouting;  ///< printed under the check number when asked for
    std::optional<QString> signatureDataUrl;
};

/// The record a check is drawn from.
struct CheckData {
    qint64 checkNumber = 0;  ///< 0 when the register entry has no number
    QString date;            ///< yyyy-mm-dd
    QString payee;
    QString memo;
    Cents amountCents = 0;
    bool isVoid = false;  ///< draws the VOID watermark
    CheckAccount account;
};

struct RenderedChecks {
    PdfDocument doc;
    bool micrLoaded = false;  ///< false: the MICR line was set in Courier
};

/// One PDF of US letter pages holding the checks in the order given (three per sheet or one per
/// sheet, as the paper says). Asks the host for the MICR font afresh; without it the MICR line
/// falls back to Courier. Errors of the amount in words and of the MICR on-us field pass through
/// (no document). An empty list gives one blank page.
RenderedChecks renderChecks(const QList<CheckData>& checks, const PaperConfig& paper);

/// The holder, bank and routing blocks of an account as a check prints them, without the
/// account number (which only buildCheckData decrypts).
CheckAccount checkAccountBlocks(const Account& account);

/// A register entry and its account as a check to draw (isVoid false). Decrypts the account
/// number; its failure passes through.
CheckData buildCheckData(const Transaction& entry, const Account& account);

/// The VOID alignment check: number 1001, today's UTC date, payee "VOID - TEST CHECK - VOID",
/// memo "Alignment test", 1,234.56.
CheckData testCheck(const CheckAccount& account);

/// How many asterisks follow the amount in words: the asterisk widths (regular Helvetica 10 pt)
/// that fit between the end of text and the end of a line lineLength inches long, less one.
int asteriskFill(PdfDocument& doc, const QString& text, double lineLength);

}  // namespace tallivo
