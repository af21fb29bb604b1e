// Positive Pay issue files. The bank pays a presented check only when it matches a record of
// the file, so a record must say exactly what was issued: numbers and amounts are never cut to
// fit a field, and what the bank was told is recorded so the next file tells it only the news.

#include "checks/positive_pay.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "accounts/accounts.h"
#include "accounts/key_status.h"
#include "checks/print_run.h"
#include "core/crypto/account_crypto.h"
#include "core/db/db.h"
#include "core/format/csv.h"
#include "core/format/dates.h"
#include "core/format/money.h"

namespace tallivo {

namespace {

using Kind = PositivePayFieldKind;
using json = nlohmann::ordered_json;

// Ties each field kind to the key stored in layout JSON and to the label used in headings and
// messages.
struct KindName {
    Kind kind;
    const char* key;    // as stored
    const char* label;  // as the user reads it
};

// The table is read both ways. kindName looks up by kind when writing and labelling, and
// positivePayLayoutFromJson looks up by stored key when reading. kindName gives the first entry
// for a kind it does not find.
constexpr KindName kKinds[] = {
    {Kind::Account, "account", "Account number"}, {Kind::Routing, "routing", "Routing number"},
    {Kind::CheckNumber, "checkNumber", "Check number"}, {Kind::Amount, "amount", "Amount"},
    {Kind::IssueDate, "issueDate", "Issue date"},   {Kind::Payee, "payee", "Payee"},
    {Kind::Code, "code", "Code"},                   {Kind::Text, "text", "Text"},
    {Kind::FileDate, "fileDate", "File date"},      {Kind::Count, "count", "Count"},
    {Kind::Total, "total", "Total"},
};

const KindName& kindName(Kind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}

QString kindLabel(Kind kind) { return QString::fromLatin1(kindName(kind).label); }

// These kinds read the check being written. fieldProblem keeps them out of the trailer, where
// valueOf gets no check.
bool isRecordOnly(Kind kind) {
    return kind == Kind::CheckNumber || kind == Kind::Amount || kind == Kind::IssueDate ||
           kind == Kind::Payee || kind == Kind::Code;
}

// Only the trailer may use these; fieldProblem rejects them in the check records.
bool isTrailerOnly(Kind kind) { return kind == Kind::Count || kind == Kind::Total; }

// Text cells may hold words; the rest are numbers and dates a bank's program reads as they are.
bool isTextKind(Kind kind) { return kind == Kind::Payee || kind == Kind::Code || kind == Kind::Text; }

struct DateFormat {
    const char* name;
    const char* qt;
};

// The first string is what a layout stores and the user picks; the second is the Qt date pattern
// dateText formats with.
constexpr DateFormat kDateFormats[] = {
    {"MMDDYY", "MMddyy"},         {"MMDDYYYY", "MMddyyyy"},     {"YYYYMMDD", "yyyyMMdd"},
    {"YYYY-MM-DD", "yyyy-MM-dd"}, {"MM/DD/YYYY", "MM/dd/yyyy"},
};

// Gives nullptr for any other name, including a lowercase spelling. positivePayLayoutProblem
// refuses such a layout, and dateText relies on that.
const DateFormat* dateFormatNamed(const QString& name) {
    for (const DateFormat& f : kDateFormats)
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}

// Each account has one settings entry holding all its saved layouts: account 7 gives
// "positive_pay_layouts:7".
QString settingKey(qint64 accountId) {
    return QStringLiteral("positive_pay_layouts:") + QString::number(accountId);
}

// Width 0 means the value is neither padded nor cut. The defaults pad with spaces on the right.
PositivePayField field(Kind kind, const QString& title, int width = 0,
                       const QString& pad = QStringLiteral(" "), bool padLeft = false,
                       const QString& text = QString()) {
    return {kind, title, width, pad, padLeft, text};
}

QString characters(int n) {
    return n == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(n);
}

// Gives the first problem found, in the order tested, or an empty string. A delimited field may
// keep width 0; a fixed-width field may not.
QString fieldProblem(const PositivePayLayout& layout, const PositivePayField& f, bool trailer) {
    const QString where = QStringLiteral("The %1 field%2 of the layout \"%3\"")
                              .arg(kindLabel(f.kind),
                                   trailer ? QStringLiteral(" of the trailer") : QString(),
                                   layout.name);
    if (trailer && isRecordOnly(f.kind))
        return where + QStringLiteral(" belongs in the check records, not the trailer.");
    if (!trailer && isTrailerOnly(f.kind))
        return where + QStringLiteral(" belongs in the trailer, not the check records.");
    if (f.width < 0 || f.width > 500)
        return where + QStringLiteral(" needs a width from 1 to 500 characters.");
    if (layout.fixedWidth && f.width == 0)
        return where + QStringLiteral(" needs a width: every field of a fixed-width file has one.");
    if (f.pad.size() != 1) return where + QStringLiteral(" needs one padding character.");
    if (f.pad == QStringLiteral("\r") || f.pad == QStringLiteral("\n"))
        return where + QStringLiteral(" cannot pad with a line break.");
    return QString();
}

}  // namespace

// These are the two layouts that ship ready. savePositivePayLayout refuses their names, and
// positivePayLayoutNamed falls back to the first when an account has saved none. The fixed-width
// records and trailer are each 46 characters wide: 15 + 10 + 12 + 8 + 1.
QList<PositivePayLayout> positivePayPresets() {
    PositivePayLayout csv;
    csv.name = QStringLiteral("Plain CSV");
    csv.fields = {field(Kind::Account, QStringLiteral("Account Number")),
                  field(Kind::CheckNumber, QStringLiteral("Check Number")),
                  field(Kind::IssueDate, QStringLiteral("Issue Date")),
                  field(Kind::Amount, QStringLiteral("Amount")),
                  field(Kind::Payee, QStringLiteral("Payee")),
                  field(Kind::Code, QStringLiteral("Issue/Void"))};

    PositivePayLayout fixed;
    fixed.name = QStringLiteral("Fixed width");
    fixed.fixedWidth = true;
    fixed.headerRow = false;
    fixed.dateFormat = QStringLiteral("MMDDYYYY");
    // Amounts go out as bare cents, so $123.45 is written 000000012345 in the 12-character field.
    fixed.amountDecimalPoint = false;
    const QString zero = QStringLiteral("0");
    fixed.fields = {field(Kind::Account, QString(), 15, zero, true),
                    field(Kind::CheckNumber, QString(), 10, zero, true),
                    field(Kind::Amount, QString(), 12, zero, true),
                    field(Kind::IssueDate, QString(), 8),
                    field(Kind::Code, QString(), 1)};
    // Lined up under the records' columns; the "T" where a record has its code marks it.
    fixed.trailer = {field(Kind::Account, QString(), 15, zero, true),
                     field(Kind::Count, QString(), 10, zero, true),
                     field(Kind::Total, QString(), 12, zero, true),
                     field(Kind::FileDate, QString(), 8),
                     field(Kind::Text, QString(), 1, QStringLiteral(" "), false,
                           QStringLiteral("T"))};
    return {csv, fixed};
}

// Returns the first problem as a message, or an empty string for a usable layout. Separator and
// quoting are tested only for delimited files, since fixed-width output never reads them.
QString positivePayLayoutProblem(const PositivePayLayout& layout) {
    if (layout.name.trimmed().isEmpty()) return QStringLiteral("Give the layout a name.");
    const QString of = QStringLiteral("The layout \"") + layout.name + QStringLiteral("\" ");
    if (!layout.fixedWidth) {
        const QString& sep = layout.separator;
        if (sep.size() != 1 || sep == QStringLiteral("\"") || sep == QStringLiteral("\r") ||
            sep == QStringLiteral("\n"))
            return of + QStringLiteral("needs one separator character other than a quote or a "
                                       "line break.");
        if (layout.quoting != QStringLiteral("needed") && layout.quoting != QStringLiteral("text") &&
            layout.quoting != QStringLiteral("all"))
            return of + QStringLiteral("quotes \"needed\", \"text\" or \"all\" cells.");
    }
    if (!dateFormatNamed(layout.dateFormat))
        return of + QStringLiteral(
                        "needs a date format of MMDDYY, MMDDYYYY, YYYYMMDD, YYYY-MM-DD or "
                        "MM/DD/YYYY.");
    // The codes are compared case-sensitively, so "I" and "i" count as different.
    if (layout.issueCode.isEmpty() || layout.voidCode.isEmpty() ||
        layout.issueCode == layout.voidCode)
        return of + QStringLiteral("needs an issue code and a different void code.");
    if (layout.lineEnd != QStringLiteral("crlf") && layout.lineEnd != QStringLiteral("lf"))
        return of + QStringLiteral("ends lines with \"crlf\" or \"lf\".");
    bool number = false, amount = false;
    for (const PositivePayField& f : layout.fields) {
        if (const QString p = fieldProblem(layout, f, false); !p.isEmpty()) return p;
        number = number || f.kind == Kind::CheckNumber;
        amount = amount || f.kind == Kind::Amount;
    }
    if (!number || !amount)
        return of + QStringLiteral("needs a Check number and an Amount field: the bank matches "
                                   "every check on both.");
    // Trailer fields are tested last. A trailer may be empty, in which case the file has none.
    for (const PositivePayField& f : layout.trailer)
        if (const QString p = fieldProblem(layout, f, true); !p.isEmpty()) return p;
    return QString();
}

// Writes every setting, including the separator and quoting of a fixed-width layout, in the shape
// positivePayLayoutFromJson reads.
json positivePayLayoutJson(const PositivePayLayout& layout) {
    const auto fields = [](const QList<PositivePayField>& list) {
        json a = json::array();
        for (const PositivePayField& f : list)
            a.push_back({{"kind", kindName(f.kind).key},
                         {"title", f.title.toStdString()},
                         {"width", f.width},
                         {"pad", f.pad.toStdString()},
                         {"padSide", f.padLeft ? "left" : "right"},
                         {"text", f.text.toStdString()}});
        return a;
    };
    return {{"name", layout.name.toStdString()},
            {"type", layout.fixedWidth ? "fixedWidth" : "delimited"},
            {"separator", layout.separator.toStdString()},
            {"quoting", layout.quoting.toStdString()},
            {"headerRow", layout.headerRow},
            {"dateFormat", layout.dateFormat.toStdString()},
            {"amountDecimalPoint", layout.amountDecimalPoint},
            {"issueCode", layout.issueCode.toStdString()},
            {"voidCode", layout.voidCode.toStdString()},
            {"lineEnd", layout.lineEnd.toStdString()},
            {"fields", fields(layout.fields)},
            {"trailer", fields(layout.trailer)}};
}

PositivePayLayout positivePayLayoutFromJson(const json& j) {
    PositivePayLayout l;
    // The json value call throws a json exception when the key holds a non-string or the object is
    // not an object. The catch below turns that into a UserError naming the layout.
    const auto text = [](const json& o, const char* key, const QString& fallback) {
        return QString::fromStdString(o.value(key, fallback.toStdString()));
    };
    try {
        if (!j.is_object()) throw UserError(QStringLiteral("A Positive Pay layout is a JSON object."));
        l.name = text(j, "name", QString()).trimmed();
        const QString type = text(j, "type", QStringLiteral("delimited"));
        if (type != QStringLiteral("delimited") && type != QStringLiteral("fixedWidth"))
            throw UserError(QStringLiteral("The layout \"%1\" is \"delimited\" or \"fixedWidth\", "
                                           "not \"%2\".")
                                .arg(l.name, type));
        l.fixedWidth = type == QStringLiteral("fixedWidth");
        l.separator = text(j, "separator", l.separator);
        l.quoting = text(j, "quoting", l.quoting);
        // With no stored value, a header row defaults on for delimited files and off for
        // fixed-width ones.
        l.headerRow = j.value("headerRow", !l.fixedWidth);
        l.dateFormat = text(j, "dateFormat", l.dateFormat);
        l.amountDecimalPoint = j.value("amountDecimalPoint", l.amountDecimalPoint);
        l.issueCode = text(j, "issueCode", l.issueCode);
        l.voidCode = text(j, "voidCode", l.voidCode);
        l.lineEnd = text(j, "lineEnd", l.lineEnd);
        const auto fields = [&](const char* key) {
            QList<PositivePayField> list;
            if (!j.contains(key)) return list;
            // A missing list stays empty, so a layout with no "trailer" key writes no trailer.
            for (const json& f : j.at(key)) {
                PositivePayField pf;
                const QString kind = text(f, "kind", QString());
                bool known = false;
                for (const KindName& k : kKinds)
                    if (kind == QLatin1String(k.key)) {
                        pf.kind = k.kind;
                        known = true;
                    }
                // Keys are matched exactly, case included, so "Amount" is an unknown kind.
                if (!known)
                    throw UserError(QStringLiteral("The layout \"%1\" has a field of unknown kind "
                                                   "\"%2\".")
                                        .arg(l.name, kind));
                pf.title = text(f, "title", QString());
                // A missing width gives 0, which a fixed-width layout then fails in the final
                // check.
                pf.width = f.value("width", 0);
                pf.pad = text(f, "pad", pf.pad);
                const QString side = text(f, "padSide", QStringLiteral("right"));
                if (side != QStringLiteral("left") && side != QStringLiteral("right"))
                    throw UserError(QStringLiteral("The layout \"%1\" pads on the \"left\" or the "
                                                   "\"right\", not \"%2\".")
                                        .arg(l.name, side));
                pf.padLeft = side == QStringLiteral("left");
                pf.text = text(f, "text", QString());
                list << pf;
            }
            return list;
        };
        l.fields = fields("fields");
        l.trailer = fields("trailer");
    } catch (const json::exception& e) {
        throw UserError(QStringLiteral("The Positive Pay layout \"%1\" cannot be read: %2")
                            .arg(l.name, QString::fromUtf8(e.what())));
    }
    // Everything that parses is also checked as a whole, so a stored layout the save rules would
    // refuse is refused on reading too.
    if (const QString p = positivePayLayoutProblem(l); !p.isEmpty()) throw UserError(p);
    return l;
}

QList<PositivePayLayout> savedPositivePayLayouts(qint64 accountId) {
    const json stored = loadJsonSetting(settingKey(accountId), {{"layouts", json::array()}});
    QList<PositivePayLayout> list;
    // A single unreadable or refused layout makes the whole call throw its UserError.
    for (const json& l : stored.at("layouts")) list << positivePayLayoutFromJson(l);
    return list;
}

void savePositivePayLayout(qint64 accountId, const PositivePayLayout& given) {
    PositivePayLayout layout = given;
    // The name is trimmed before the checks, so " Payroll " and "Payroll" are the same layout.
    layout.name = layout.name.trimmed();
    if (const QString p = positivePayLayoutProblem(layout); !p.isEmpty()) throw UserError(p);
    // Preset names are reserved whatever their case. This keeps a saved layout from hiding a
    // preset, since positivePayLayoutNamed searches saved layouts first.
    for (const PositivePayLayout& preset : positivePayPresets())
        if (preset.name.compare(layout.name, Qt::CaseInsensitive) == 0)
            throw UserError(QStringLiteral("\"%1\" is a ready layout and stays as it ships; save "
                                           "your copy under a name of its own.")
                                .arg(preset.name));
    // The account check, the read-modify-write of the list and the audit entry run inside one
    // DbTransaction, which is committed only at the end.
    DbTransaction tx;
    if (!getAccount(accountId)) throw UserError(QStringLiteral("That account no longer exists"));
    QList<PositivePayLayout> saved = savedPositivePayLayouts(accountId);
    bool replaced = false;
    // Each stored layout whose name matches, ignoring case, is replaced in place: it keeps its
    // position and takes the new spelling of the name. Without a match, the layout is appended.
    for (PositivePayLayout& l : saved)
        if (l.name.compare(layout.name, Qt::CaseInsensitive) == 0) {
            l = layout;
            replaced = true;
        }
    if (!replaced) saved << layout;
    json list = json::array();
    for (const PositivePayLayout& l : saved) list.push_back(positivePayLayoutJson(l));
    saveJsonSetting(settingKey(accountId), {{"layouts", list}});
    // The layout decides what of the account leaves the computer in the bank's file.
    logAudit(QStringLiteral("positive_pay_layout_saved"), accountId, std::nullopt, layout.name);
    tx.commit();
}

PositivePayLayout positivePayLayoutNamed(qint64 accountId, const QString& name) {
    const QList<PositivePayLayout> saved = savedPositivePayLayouts(accountId);
    const QString wanted = name.trimmed();
    // No name picks the first saved layout, or Plain CSV when the account has none.
    if (wanted.isEmpty())
        return saved.isEmpty() ? positivePayPresets().first() : saved.first();
    // Saved layouts are searched before the presets; the first case-insensitive match wins.
    for (const PositivePayLayout& l : saved + positivePayPresets())
        if (l.name.compare(wanted, Qt::CaseInsensitive) == 0) return l;
    throw UserError(QStringLiteral("No Positive Pay layout named \"%1\"").arg(wanted));
}

namespace {

// Holds the running count and sum of the checks written so far. After the last record they are the
// whole file's figures, which the trailer prints.
struct Totals {
    qsizetype count = 0;
    Cents cents = 0;
};

QString dateText(const QString& iso, const PositivePayLayout& layout) {
    // The format lookup cannot give null here: positivePayFileBytes runs positivePayLayoutProblem
    // before any line is built.
    requireIsoDate(iso);
    return QDate::fromString(iso, Qt::ISODate)
        .toString(QString::fromLatin1(dateFormatNamed(layout.dateFormat)->qt));
}

QString amountText(Cents cents, const PositivePayLayout& layout) {
    // Without a decimal point the bare cents count is written: 12345 for $123.45.
    return layout.amountDecimalPoint ? centsDecimal(cents) : QString::number(cents);
}

QString valueOf(const PositivePayField& f, const PositivePayLayout& layout,
                const PositivePayItem* item, const PositivePayHeader& header, const Totals& totals) {
    // item is null for the trailer. The record-only kinds that read it never reach here then,
    // because layout validation keeps them out of the trailer.
    switch (f.kind) {
        case Kind::Account: return header.accountNumber;
        case Kind::Routing: return header.routingNumber;
        case Kind::CheckNumber: return QString::number(item->checkNumber);
        case Kind::Amount: return amountText(item->amountCents, layout);
        case Kind::IssueDate: return dateText(item->issueDate, layout);
        case Kind::Payee:
            // A line break in a fixed-width record would start a record of its own.
            return layout.fixedWidth ? item->payee.simplified() : item->payee;
        case Kind::Code: return item->isVoid ? layout.voidCode : layout.issueCode;
        case Kind::Text: return f.text;
        case Kind::FileDate: return dateText(header.fileDate, layout);
        case Kind::Count: return QString::number(totals.count);
        case Kind::Total: return amountText(totals.cents, layout);
    }
    return QString();
}

QString fitted(const PositivePayField& f, const PositivePayLayout& layout, QString v) {
    // Width 0, allowed in delimited layouts, leaves the value untouched.
    if (f.width == 0) return v;
    // Only the payee may be cut. A changed check number, amount or date would match no check at
    // the bank, so those throw instead and name the value.
    if (v.size() > f.width) {
        if (f.kind == Kind::Payee) {
            v.truncate(f.width);
        } else if (f.kind == Kind::Account) {
            // Never the number itself: the message may end up in a log.
            throw UserError(QStringLiteral("The account number (%1 digits) does not fit the "
                                           "Account number field (%2) of the layout \"%3\". Widen "
                                           "the field: a cut number would match none of the "
                                           "checks at the bank.")
                                .arg(v.size())
                                .arg(characters(f.width), layout.name));
        } else {
            throw UserError(QStringLiteral("The %1 %2 does not fit the %3 field (%4) of the "
                                           "layout \"%5\". Widen the field.")
                                .arg(kindLabel(f.kind).toLower(), v, kindLabel(f.kind),
                                     characters(f.width), layout.name));
        }
    }
    const QChar pad = f.pad.isEmpty() ? QLatin1Char(' ') : f.pad.front();
    // Numbers in the fixed preset pad left with zeros, so check 1001 in a width of 10 becomes
    // 0000001001; other fields are filled on the right.
    return f.padLeft ? v.rightJustified(f.width, pad) : v.leftJustified(f.width, pad);
}

QString line(const QList<PositivePayField>& fields, const PositivePayLayout& layout,
             const PositivePayItem* item, const PositivePayHeader& header, const Totals& totals) {
    // Any value other than "lf" gives CRLF; validation allows only these two.
    const QString end = layout.lineEnd == QStringLiteral("lf") ? QStringLiteral("\n")
                                                               : QStringLiteral("\r\n");
    // Fixed-width fields are joined with no separator, so each field's position comes from the
    // widths before it.
    if (layout.fixedWidth) {
        QString text;
        for (const PositivePayField& f : fields)
            text += fitted(f, layout, valueOf(f, layout, item, header, totals));
        return text + end;
    }
    QList<CsvCell> cells;
    for (const PositivePayField& f : fields) {
        const QString v = fitted(f, layout, valueOf(f, layout, item, header, totals));
        // Payee, code and text go out as text cells, the rest as number cells. "all" forces quotes
        // on every cell and "text" only on the text kinds; with "needed" no cell is forced.
        CsvCell cell = isTextKind(f.kind) ? CsvCell::text(v) : CsvCell::number(v);
        cell.alwaysQuoted = layout.quoting == QStringLiteral("all") ||
                            (layout.quoting == QStringLiteral("text") && isTextKind(f.kind));
        cells << cell;
    }
    // A fresh writer is used for each line, so its text is exactly this one row.
    CsvWriter writer(layout.separator.front());
    writer.row(cells);
    QString text = writer.text();
    text.chop(1);  // the writer's "\n"; the bank decides the line end
    return text + end;
}

}  // namespace

QByteArray positivePayFileBytes(const PositivePayLayout& layout,
                                const QList<PositivePayItem>& items,
                                const PositivePayHeader& header) {
    // The layout is validated here too, so a refused layout throws before any text is built.
    if (const QString p = positivePayLayoutProblem(layout); !p.isEmpty()) throw UserError(p);
    QString text;
    // A header row is written only for delimited files. Its cells are quoted under every quoting
    // but "needed", and an empty title falls back to the kind's label.
    if (!layout.fixedWidth && layout.headerRow) {
        const QString end = layout.lineEnd == QStringLiteral("lf") ? QStringLiteral("\n")
                                                                   : QStringLiteral("\r\n");
        QList<CsvCell> cells;
        for (const PositivePayField& f : layout.fields) {
            CsvCell cell = CsvCell::text(f.title.isEmpty() ? kindLabel(f.kind) : f.title);
            cell.alwaysQuoted = layout.quoting != QStringLiteral("needed");
            cells << cell;
        }
        CsvWriter writer(layout.separator.front());
        writer.row(cells);
        QString heading = writer.text();
        heading.chop(1);
        text += heading + end;
    }
    Totals totals;
    // Totals grow after each record is written, so the trailer, written last, sees the count and
    // sum of all items.
    for (const PositivePayItem& item : items) {
        text += line(layout.fields, layout, &item, header, totals);
        ++totals.count;
        totals.cents += item.amountCents;
    }
    if (!layout.trailer.isEmpty()) text += line(layout.trailer, layout, nullptr, header, totals);
    // The file is written as UTF-8.
    return text.toUtf8();
}

QList<PositivePayItem> positivePayItems(const PositivePayRequest& request) {
    // A check in the queue has not left the building yet; any other status has (or may have:
    // a check taken out of the queue is written by hand).
    const QString columns = QStringLiteral(
        "SELECT t.id, t.check_number, t.date, t.amount_cents, t.payee, t.status "
        "FROM transactions t WHERE t.account_id=$1 AND t.type='check' "
        "AND t.check_number IS NOT NULL AND t.status<>'queued' ");
    DbRows rows;
    // Since the last export, a live check goes out once, as issued, if no export has recorded it.
    // A voided check goes out if no export has recorded it as void, so a check sent as issued and
    // later voided is sent again as a void.
    if (request.sinceLast) {
        rows = dbSelect(columns + QStringLiteral(
                                      "AND ((t.status<>'voided' AND NOT EXISTS (SELECT 1 FROM "
                                      "positive_pay_items i WHERE i.tx_id=t.id)) OR "
                                      "(t.status='voided' AND NOT EXISTS (SELECT 1 FROM "
                                      "positive_pay_items i WHERE i.tx_id=t.id AND "
                                      "i.code='void'))) ORDER BY t.check_number, t.id"),
                        {request.accountId});
    } else {
        requireIsoDate(request.from);
        requireIsoDate(request.to);
        // ISO dates order the same way as text, which both this string comparison and the SQL
        // range rely on.
        if (request.to < request.from)
            throw UserError(QStringLiteral("The range ends before it starts"));
        rows = dbSelect(
            columns + QStringLiteral("AND t.date>=$2 AND t.date<=$3 ORDER BY t.check_number, t.id"),
            {request.accountId, request.from, request.to});
    }
    QList<PositivePayItem> items;
    for (const DbRow& r : rows)
        items << PositivePayItem{r.integer(QStringLiteral("id")),
                                 r.integer(QStringLiteral("check_number")),
                                 r.text(QStringLiteral("date")),
                                 r.integer(QStringLiteral("amount_cents")),
                                 r.text(QStringLiteral("payee")),
                                 r.text(QStringLiteral("status")) == QStringLiteral("voided")};
    return items;
}

PositivePayResult exportPositivePay(const PositivePayRequest& request) {
    if (request.path.trimmed().isEmpty()) throw UserError(QStringLiteral("Choose a file to write"));
    // Read and record in one transaction, so the record names exactly what the file holds.
    DbTransaction tx;
    const std::optional<Account> account = getAccount(request.accountId);
    if (!account) throw UserError(QStringLiteral("That account no longer exists"));
    const PositivePayLayout layout = positivePayLayoutNamed(request.accountId, request.layoutName);
    if (const QString p = positivePayLayoutProblem(layout); !p.isEmpty()) throw UserError(p);
    const QList<PositivePayItem> items = positivePayItems(request);
    // An empty result throws NothingToExportError before anything is recorded, so no empty file
    // and no empty export record are written.
    if (items.isEmpty())
        throw NothingToExportError(
            request.sinceLast
                ? QStringLiteral("Nothing to send for %1: no check was issued or voided since the "
                                 "last export")
                      .arg(account->name)
                : QStringLiteral("No checks of %1 were issued or voided from %2 to %3")
                      .arg(account->name, request.from, request.to));

    PositivePayHeader header;
    header.routingNumber = account->routing_number;
    // The file date is today's, whatever range is exported.
    header.fileDate = todayIso();
    // The account number is decrypted only when some record or trailer field prints it.
    bool needsNumber = false;
    for (const PositivePayField& f : layout.fields + layout.trailer)
        needsNumber = needsNumber || f.kind == Kind::Account;
    if (needsNumber) {
        if (const QString p = accountNumberProblem(*account); !p.isEmpty()) throw UserError(p);
        // Banks match the digits; separators typed into the number are not part of it.
        for (const QChar c : decryptAccountNumber(account->account_number_enc))
            if (c.isDigit()) header.accountNumber += c;
    }
    const QByteArray bytes = positivePayFileBytes(layout, items, header);
    // Once the bytes are built, the held digits are overwritten with zeros, so the header no
    // longer carries the number.
    header.accountNumber.fill(u'0');

    PositivePayResult result;
    result.path = request.path;
    result.layout = layout.name;
    // Each item counts once, as issued or as voided, and both kinds add their amounts to the
    // total.
    for (const PositivePayItem& i : items) {
        (i.isVoid ? result.voided : result.issued) += 1;
        result.totalCents += i.amountCents;
    }
    const QString fileName = QFileInfo(request.path).fileName();
    // A range export records its dates; a since-last export records null for both. Only the file
    // name is stored, not the full path.
    const qint64 exportId =
        dbExecute(QStringLiteral("INSERT INTO positive_pay_exports (account_id, layout, date_from, "
                                 "date_to, file_name, issued_count, voided_count, total_cents) "
                                 "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
                  {request.accountId, layout.name,
                   request.sinceLast ? QVariant() : QVariant(request.from),
                   request.sinceLast ? QVariant() : QVariant(request.to), fileName, result.issued,
                   result.voided, qlonglong(result.totalCents)})
            .lastInsertId;
    // These rows are what the since-last query checks against, so they decide what the next
    // since-last export sends.
    for (const PositivePayItem& i : items)
        dbExecute(QStringLiteral("INSERT INTO positive_pay_items (export_id, tx_id, code, "
                                 "check_number, amount_cents) VALUES ($1, $2, $3, $4, $5)"),
                  {exportId, i.txId, i.isVoid ? QStringLiteral("void") : QStringLiteral("issue"),
                   i.checkNumber, qlonglong(i.amountCents)});
    // The audit detail is JSON text naming the file, the layout, the range or since-last, and the
    // counts and total.
    json detail = {{"file", fileName.toStdString()}, {"layout", layout.name.toStdString()}};
    if (request.sinceLast) {
        detail["sinceLast"] = true;
    } else {
        detail["from"] = request.from.toStdString();
        detail["to"] = request.to.toStdString();
    }
    detail["issued"] = result.issued;
    detail["voided"] = result.voided;
    detail["totalCents"] = result.totalCents;
    logAudit(QStringLiteral("positive_pay_exported"), request.accountId, std::nullopt,
             QString::fromStdString(detail.dump()));

    // The file goes in place before the record commits: a kill in between leaves a file whose
    // checks the next export sends again, never a record of checks the bank was not sent.
    const QFileInfo target(request.path);
    // The partial file sits beside the target under a dot-prefixed .partial name, so the rename
    // stays within one directory.
    const QString partial =
        target.dir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".partial"));
    writePrivately(partial, bytes);
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(request.path).constData()) != 0) {
        // errno is copied before QFile::remove can change it, so the message reports the rename's
        // own failure.
        const int err = errno;
        QFile::remove(partial);
        throw UserError(QStringLiteral("Could not write %1: %2")
                            .arg(request.path, QString::fromLocal8Bit(std::strerror(err))));
    }
    try {
        tx.commit();
    } catch (...) {
        QFile::remove(request.path);
        throw;
    }
    return result;
}

}  // namespace tallivo
