// Co-holders and the holder and bank blocks printed on a check.

#include <nlohmann/json.hpp>

#include "accounts/accounts.h"
#include "core/format/address.h"

namespace tallivo {

namespace {

// The cap counts only names kept after empty ones are dropped. Parsing and serialising both apply
// it.
constexpr int kMaxCoHolders = 3;

bool isKnownJoiner(const QString& j) {
    return j == QLatin1String("and") || j == QLatin1String("or") || j == QLatin1String("and/or");
}

// Null gives empty text and a string gives its content. Any other value gives its compact JSON
// text, with bad UTF-8 replaced rather than thrown, so a name stored as 42 reads back as "42".
QString jsonText(const nlohmann::json& v) {
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

QList<CoHolder> parseCoHolders(const QString& json) {
    QList<CoHolder> out;
    if (json.trimmed().isEmpty()) return out;
    // Parsing without exceptions makes broken JSON give a discarded value, which the next line
    // turns into an empty list.
    const auto doc = nlohmann::json::parse(json.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_array()) return out;
    for (const auto& el : doc) {
        CoHolder c;
        // Non-object elements keep an empty name and are skipped below. A joiner that is missing,
        // not a string or unknown becomes "and".
        if (el.is_object()) {
            const auto j = el.find("joiner");
            const QString joiner = (j != el.end() && j->is_string()) ? jsonText(*j) : QString();
            c.joiner = isKnownJoiner(joiner) ? joiner : QStringLiteral("and");
            const auto n = el.find("name");
            c.name = n != el.end() ? jsonText(*n).trimmed() : QString();
        }
        if (c.name.isEmpty()) continue;
        out << c;
        if (out.size() == kMaxCoHolders) break;
    }
    return out;
}

QString serializeCoHolders(const QList<CoHolder>& coHolders) {
    // `ordered_json` keeps insertion order, so each object is written as joiner then name. The
    // joiner is written as given, without a check.
    auto arr = nlohmann::ordered_json::array();
    for (const CoHolder& c : coHolders) {
        const QString name = c.name.trimmed();
        if (name.isEmpty()) continue;
        nlohmann::ordered_json o;
        o["joiner"] = c.joiner.toStdString();
        o["name"] = name.toStdString();
        arr.push_back(std::move(o));
        if (arr.size() == std::size_t(kMaxCoHolders)) break;
    }
    return QString::fromStdString(
        arr.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString holderNameLine(const QString& holderName, const QList<CoHolder>& coHolders) {
    QString line = holderName;
    // Names and joiners are joined with single spaces as they are. For example, "Ann" with [and
    // Bob, or Cy] gives "Ann and Bob or Cy".
    for (const CoHolder& c : coHolders) line += u' ' + c.joiner + u' ' + c.name;
    return line;
}

namespace {

QStringList bankAddressLines(const Account& a) {
    QStringList lines;
    if (!a.bank_address1.isEmpty()) lines << a.bank_address1;
    const QString csz = cityStateZip(a.bank_city, a.bank_state, a.bank_zip);
    if (!csz.isEmpty()) lines << csz;
    return lines;
}

}  // namespace

// The web address takes a line of its own only when no address line is printed. Otherwise
// `bankBlockWebsite` supplies it beside the first line.
QStringList bankBlockLines(const Account& account) {
    QStringList lines;
    if (account.print_bank_address) lines = bankAddressLines(account);
    const QString web = account.bank_website.trimmed();
    if (lines.isEmpty() && account.print_bank_website && !web.isEmpty())
        lines << websiteDisplay(web);
    return lines;
}

// Returns an address only in the case where `bankBlockLines` printed address lines, so the website
// is never shown twice.
QString bankBlockWebsite(const Account& account) {
    if (account.print_bank_address && !bankAddressLines(account).isEmpty() &&
        account.print_bank_website)
        return websiteDisplay(account.bank_website.trimmed());
    return QString();
}

}  // namespace tallivo
