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
struct AccountFormInput;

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
/// (no document). An empty list gives one blank page. At three per sheet the first check goes to
/// `startPosition` (1 top, 2 middle, 3 bottom) of the first sheet, for a sheet partly used
/// already; the slots above it stay blank. Ignored at one per sheet.
RenderedChecks renderChecks(const QList<CheckData>& checks, const PaperConfig& paper,
                            int startPosition = 1);

/// The holder, bank and routing blocks of an account as a check prints them, without the
/// account number (which only buildCheckData decrypts).
CheckAccount checkAccountBlocks(const Account& account);

/// A register entry and its account as a check to draw (isVoid false). Decrypts the account
/// number; its failure passes through.
CheckData buildCheckData(const Transaction& entry, const Account& account);

/// The VOID alignment check: number 1001, today's UTC date, payee "VOID - TEST CHECK - VOID",
/// memo "Alignment test", 1,234.56.
CheckData testCheck(const CheckAccount& account);

/// One line of the holder block: its text, weight, type size and top (inches below the first
/// line's top).
struct HolderLine {
    QString text;
    bool bold = false;
    double size = 0;
    double top = 0;
};

/// The holder block as a check prints it and the on-screen check shows it: normal sizes with the
/// phone; without the phone when that is too tall; compact sizes when still too tall; and, when
/// even those do not fit, everything scaled down until the block ends above the pay-to row.
QList<HolderLine> holderBlockLayout(const CheckAccount& account);

/// Room (inches) from the holder block's first line down to 0.08 in above the pay-to row.
inline constexpr double kHolderBlockRoom = 0.82;

inline constexpr const char* kPayeeTooLong = "The payee is too long to fit on the check";
inline constexpr const char* kMemoTooLong = "The memo is too long to fit on the check";

/// Refuses (UserError) a payee that would run past the pay-to line into the amount box, or a memo
/// that would run into the signature line, measured with the renderer's own type metrics on the
/// given paper.
void checkTextFits(const CheckData& check, const PaperConfig& paper);

/// Refuses (UserError) text holding characters that no font of a printed check can draw, naming
/// them: "<what> has characters that cannot be printed: 山 田" (checkDrawable of the PDF writer).
void checkPrintable(const QString& what, const QString& text);
/// checkPrintable for every text a check draws: payee, memo and the account's blocks.
void checkPrintable(const CheckData& check);
/// checkPrintable for every field of the accounts form that a check prints.
void checkPrintable(const AccountFormInput& form);

/// Where the MICR characters' baseline falls, in inches above the check's bottom edge: the type's
/// top stands micrBottomMargin above the edge and its baseline 0.85 x the type size below that.
double micrBaselineAboveEdge(const PaperConfig& paper);
/// Why the MICR line would miss the band a bank's reader scans (baseline 3/16 in above the edge,
/// within 0.03 in, on the standard grid), or an empty text when it would not.
QString micrPlacementWarning(const PaperConfig& paper);

/// How many asterisks follow the amount in words: the asterisk widths (regular Helvetica 10 pt)
/// that fit between the end of text and the end of a line lineLength inches long, less one.
int asteriskFill(PdfDocument& doc, const QString& text, double lineLength);

}  // namespace tallivo
