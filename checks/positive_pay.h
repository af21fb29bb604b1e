#pragma once

// Positive Pay issue files: the list of checks issued and voided that a bank matches every
// presented check against. Each bank publishes its own layout, so the layout is data: a few
// ready presets, copied and edited per account and kept in the account's settings.

#include <QList>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/platform/errors.h"

namespace tallivo {

using Cents = std::int64_t;

/// What one field of a record (or of the trailer) holds.
enum class PositivePayFieldKind : quint8 {
    Account,      ///< the account number, digits only; never cut to fit
    Routing,      ///< the routing number
    CheckNumber,  ///< record fields only
    Amount,       ///< record fields only
    IssueDate,    ///< record fields only: the check's date
    Payee,        ///< record fields only; the one field cut to its width when longer
    Code,         ///< record fields only: the layout's issue or void code
    Text,         ///< the field's own text (a record type such as "D", or blank filler)
    FileDate,     ///< the day the file is made
    Count,        ///< trailer only: how many records the file holds
    Total,        ///< trailer only: the sum of the records' amounts
};

struct PositivePayField {
    PositivePayFieldKind kind = PositivePayFieldKind::Text;
    QString title;     ///< the header row's cell (delimited); empty gives the kind's label
    int width = 0;     ///< characters; 0 (delimited only) takes the value as long as it is
    QString pad = QStringLiteral(" ");  ///< one character filling up to the width
    bool padLeft = false;               ///< fill on the left (right-aligned), as numbers are
    QString text;                       ///< for Text
};

struct PositivePayLayout {
    QString name;
    bool fixedWidth = false;
    QString separator = QStringLiteral(",");  ///< delimited: one character
    /// Delimited: "needed" quotes a cell only when it holds the separator, a quote or a line
    /// break; "text" also quotes every text cell (payee, code, text); "all" quotes every cell.
    QString quoting = QStringLiteral("needed");
    bool headerRow = true;  ///< delimited: a first row of the fields' titles
    /// MMDDYY, MMDDYYYY, YYYYMMDD, YYYY-MM-DD or MM/DD/YYYY.
    QString dateFormat = QStringLiteral("MM/DD/YYYY");
    /// 1234.56 with the point; without it whole cents (two implied decimals): 123456.
    bool amountDecimalPoint = true;
    QString issueCode = QStringLiteral("I");
    QString voidCode = QStringLiteral("V");
    QString lineEnd = QStringLiteral("crlf");  ///< "crlf" or "lf"
    QList<PositivePayField> fields;
    QList<PositivePayField> trailer;  ///< empty: no trailer record
};

/// The ready layouts a user copies and edits: "Plain CSV" and "Fixed width".
QList<PositivePayLayout> positivePayPresets();

/// Why the layout cannot make a file, in plain words naming the layout, or empty when it can.
QString positivePayLayoutProblem(const PositivePayLayout& layout);

/// The layout as stored in the account's settings, and back. Reading refuses (UserError) what
/// positivePayLayoutProblem refuses and names a field kind or option it does not know.
nlohmann::ordered_json positivePayLayoutJson(const PositivePayLayout& layout);
PositivePayLayout positivePayLayoutFromJson(const nlohmann::ordered_json& json);

/// The layouts saved for the account, in the order they were first saved.
QList<PositivePayLayout> savedPositivePayLayouts(qint64 accountId);
/// Saves the layout for the account, replacing one of the same name. Refuses (UserError, nothing
/// written) a layout positivePayLayoutProblem refuses and a preset's name: presets stay as they
/// ship, so a copy carries a name of its own.
void savePositivePayLayout(qint64 accountId, const PositivePayLayout& layout);
/// The account's layout of that name, else the preset of that name; an empty name gives the
/// account's first saved layout, or "Plain CSV" when it has none. UserError for an unknown name.
PositivePayLayout positivePayLayoutNamed(qint64 accountId, const QString& name);

/// One record of the file: a check issued, or a check voided.
struct PositivePayItem {
    qint64 txId = 0;
    qint64 checkNumber = 0;
    QString issueDate;  ///< yyyy-mm-dd, the check's date
    Cents amountCents = 0;
    QString payee;
    bool isVoid = false;
};

/// What goes into the file besides the records: the account's numbers and the day it is made.
struct PositivePayHeader {
    QString accountNumber;  ///< in the clear; only for this file
    QString routingNumber;
    QString fileDate;  ///< yyyy-mm-dd
};

/// The file's bytes (UTF-8): the header row, one record per item in the order given, the
/// trailer. Refuses (UserError naming the field) a value longer than its field, but for the payee,
/// which is cut: a bank matches numbers and amounts whole.
QByteArray positivePayFileBytes(const PositivePayLayout& layout,
                                const QList<PositivePayItem>& items,
                                const PositivePayHeader& header);

/// An export as a front end gathers it; dates as typed.
struct PositivePayRequest {
    qint64 accountId = 0;
    bool sinceLast = false;  ///< everything the bank has not been sent yet; else from..to
    QString from;            ///< yyyy-mm-dd, the first check date of the range
    QString to;              ///< yyyy-mm-dd, the last
    QString layoutName;      ///< empty: see positivePayLayoutNamed
    QString path;            ///< the file to write
};

/// Nothing to send: no check issued or voided in the range, or none since the last export.
class NothingToExportError : public UserError {
public:
    using UserError::UserError;
};

/// The records an export would hold, lowest check number first. A check counts as issued once it
/// has left the queue (printed, cleared, or taken out of the queue to be written by hand); a
/// voided check is sent as a void. For a range: the account's checks dated in it. Since the last
/// export: issued checks never sent, and voided checks never sent as voids (also those sent
/// before as issued). Refuses bad dates and a range that ends before it starts.
QList<PositivePayItem> positivePayItems(const PositivePayRequest& request);

struct PositivePayResult {
    QString path;
    QString layout;
    int issued = 0;
    int voided = 0;
    Cents totalCents = 0;  ///< of every record, issues and voids
};

/// Writes the issue file and records the export. Refuses, nothing written: a missing account,
/// bad dates, an unknown or broken layout, nothing to send (NothingToExportError), an account
/// number that cannot be read now (when the layout holds it), a value too long for its field.
/// The file is readable by its owner only (it holds the account number). The record of what was
/// sent and its audit row commit together, after the file is in place; should the commit fail the
/// file is removed, so a file never goes out whose checks would not be sent again.
PositivePayResult exportPositivePay(const PositivePayRequest& request);

}  // namespace tallivo
