// Bank web addresses: the stored form of a typed address and the form printed on checks.
//
// The stored form is the WHATWG URL serialisation of an http or https address (what a browser's
// address bar would make of it), so that the same site typed in different ways is stored the
// same way. QUrl follows RFC 3986 instead and differs on default ports, dot segments,
// backslashes, the empty path and lenient host rules, so the special-scheme parse is done here.

#include <QByteArray>
#include <QUrl>
#include <optional>

#include "accounts/accounts.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

const char* const kNotAnAddress = "That does not look like a web address";
const char* const kWrongScheme = "Use a web address that starts with http:// or https://";

bool isAsciiAlpha(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

/// Length of a leading "scheme:" prefix without the colon, or 0 when the text has none.
int schemeLength(const QString& s) {
    if (s.isEmpty() || !isAsciiAlpha(s[0])) return 0;
    for (int i = 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u':') return i;
        if (!(isAsciiAlpha(c) || isAsciiDigit(c) || c == u'+' || c == u'.' || c == u'-')) return 0;
    }
    return 0;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool inEncodeSet(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7E) return true;  // C0 controls, DEL and every non-ASCII byte
    switch (set) {
        case EncodeSet::Fragment:
            return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::SpecialQuery:
            if (b == '\'') return true;
            [[fallthrough]];
        case EncodeSet::Query:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
        case EncodeSet::Userinfo:
            if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || b == '[' || b == '\\' ||
                b == ']' || b == '^' || b == '|')
                return true;
            [[fallthrough]];
        case EncodeSet::Path:
            return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' ||
                   b == '`' || b == '{' || b == '}';
    }
    return false;
}

QString percentEncode(const QString& text, EncodeSet set) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (inEncodeSet(b, set)) {
            out += u'%';
            out += QChar(hex[b >> 4]);
            out += QChar(hex[b & 0xF]);
        } else {
            out += QChar(b);
        }
    }
    return out;
}

QString percentDecode(const QString& text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

bool isForbiddenDomainCodePoint(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F) return true;
    switch (u) {
        case u'#':
        case u'%':
        case u'/':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'@':
        case u'[':
        case u'\\':
        case u']':
        case u'^':
        case u'|':
            return true;
        default:
            return false;
    }
}

/// One IPv4 part: decimal, 0x-hex or 0-octal; none when it is not a number.
std::optional<quint64> parseIpv4Number(QString s) {
    if (s.isEmpty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        radix = 16;
        s = s.mid(2);
    } else if (s.size() >= 2 && s[0] == u'0') {
        radix = 8;
        s = s.mid(1);
    }
    if (s.isEmpty()) return 0;
    quint64 value = 0;
    for (const QChar c : s) {
        int d;
        if (isAsciiDigit(c))
            d = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - u'A' + 10;
        else
            return std::nullopt;
        if (d >= radix) return std::nullopt;
        // Anything past 2^32 is out of range whatever its position; stop growing there.
        value = std::min<quint64>(value * radix + d, quint64(1) << 40);
    }
    return value;
}

bool endsInNumber(const QString& domain) {
    QStringList parts = domain.split(u'.');
    if (parts.last().isEmpty()) {
        if (parts.size() == 1) return false;
        parts.removeLast();
    }
    const QString& last = parts.last();
    if (!last.isEmpty() && std::all_of(last.begin(), last.end(), isAsciiDigit)) return true;
    return parseIpv4Number(last).has_value();
}

/// The dotted-decimal form of an IPv4 host, or none when it does not parse.
std::optional<QString> parseIpv4(const QString& domain) {
    QStringList parts = domain.split(u'.');
    if (parts.last().isEmpty() && parts.size() > 1) parts.removeLast();
    if (parts.size() > 4) return std::nullopt;
    QList<quint64> numbers;
    for (const QString& p : parts) {
        const auto n = parseIpv4Number(p);
        if (!n) return std::nullopt;
        numbers << *n;
    }
    for (int i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const int n = int(numbers.size());
    quint64 limit = 1;
    for (int i = 0; i < 5 - n; ++i) limit *= 256;
    if (numbers.last() >= limit) return std::nullopt;
    quint64 ipv4 = numbers.last();
    for (int i = 0; i + 1 < n; ++i) {
        quint64 f = 1;
        for (int k = 0; k < 3 - i; ++k) f *= 256;
        ipv4 += numbers[i] * f;
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg((ipv4 >> 24) & 0xFF)
        .arg((ipv4 >> 16) & 0xFF)
        .arg((ipv4 >> 8) & 0xFF)
        .arg(ipv4 & 0xFF);
}

/// Domain to ASCII without the DNS-length and hyphen checks and without the STD3 rules, as
/// browsers do: ASCII labels are lower-cased, other labels go through IDNA (QUrl::toAce).
std::optional<QString> domainToAscii(const QString& domain) {
    QString mapped = domain;
    // The ideographic and full-width full stops separate labels like ".".
    mapped.replace(QChar(0x3002), u'.').replace(QChar(0xFF0E), u'.').replace(QChar(0xFF61), u'.');
    QStringList labels = mapped.split(u'.');
    for (QString& label : labels) {
        const bool ascii =
            std::all_of(label.begin(), label.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            label = label.toLower();
        } else {
            const QByteArray ace = QUrl::toAce(label);
            if (ace.isEmpty()) return std::nullopt;
            label = QString::fromLatin1(ace);
        }
    }
    QString result = labels.join(u'.');
    if (result.isEmpty()) return std::nullopt;
    return result;
}

/// The host of a special-scheme address as serialised; none when it does not parse.
std::optional<QString> parseHost(const QString& input) {
    if (input.startsWith(u'[')) {
        // IPv6 literals: never a host name with a dot, so never a bank's web address.
        return std::nullopt;
    }
    const auto ascii = domainToAscii(percentDecode(input));
    if (!ascii) return std::nullopt;
    if (std::any_of(ascii->begin(), ascii->end(), isForbiddenDomainCodePoint)) return std::nullopt;
    if (endsInNumber(*ascii)) return parseIpv4(*ascii);
    return ascii;
}

struct SpecialUrl {
    QString scheme, username, password, host, port, query, fragment;
    bool hasQuery = false, hasFragment = false;
    QStringList path;

    QString serialize() const {
        QString out = scheme + QStringLiteral("://");
        if (!username.isEmpty() || !password.isEmpty()) {
            out += username;
            if (!password.isEmpty()) out += u':' + password;
            out += u'@';
        }
        out += host;
        if (!port.isEmpty()) out += u':' + port;
        for (const QString& seg : path) out += u'/' + seg;
        if (hasQuery) out += u'?' + query;
        if (hasFragment) out += u'#' + fragment;
        return out;
    }
};

bool isSingleDot(const QString& s) {
    return s == QLatin1String(".") || s.compare(QLatin1String("%2e"), Qt::CaseInsensitive) == 0;
}
bool isDoubleDot(const QString& s) {
    const QString l = s.toLower();
    return l == QLatin1String("..") || l == QLatin1String(".%2e") || l == QLatin1String("%2e.") ||
           l == QLatin1String("%2e%2e");
}

/// Parses what follows "scheme:" for a special scheme; none on a parse failure.
std::optional<SpecialUrl> parseSpecial(const QString& scheme, const QString& rest) {
    SpecialUrl url;
    url.scheme = scheme;
    int i = 0;
    const int n = int(rest.size());
    // Any run of slashes and backslashes before the authority is skipped.
    while (i < n && (rest[i] == u'/' || rest[i] == u'\\')) ++i;

    auto isAuthorityEnd = [](QChar c) { return c == u'/' || c == u'\\' || c == u'?' || c == u'#'; };
    int end = i;
    while (end < n && !isAuthorityEnd(rest[end])) ++end;
    QString authority = rest.mid(i, end - i);
    i = end;

    const int at = int(authority.lastIndexOf(u'@'));
    if (at >= 0) {
        const QString userinfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (authority.isEmpty()) return std::nullopt;
        const int colon = int(userinfo.indexOf(u':'));
        url.username =
            percentEncode(colon < 0 ? userinfo : userinfo.left(colon), EncodeSet::Userinfo);
        if (colon >= 0) url.password = percentEncode(userinfo.mid(colon + 1), EncodeSet::Userinfo);
    }

    // Host and port: the port starts at the first ":" outside brackets.
    int colon = -1;
    bool inBrackets = false;
    for (int k = 0; k < authority.size(); ++k) {
        if (authority[k] == u'[')
            inBrackets = true;
        else if (authority[k] == u']')
            inBrackets = false;
        else if (authority[k] == u':' && !inBrackets) {
            colon = k;
            break;
        }
    }
    const QString hostText = colon < 0 ? authority : authority.left(colon);
    if (hostText.isEmpty()) return std::nullopt;
    const auto host = parseHost(hostText);
    if (!host) return std::nullopt;
    url.host = *host;
    if (colon >= 0) {
        const QString portText = authority.mid(colon + 1);
        if (!std::all_of(portText.begin(), portText.end(), isAsciiDigit)) return std::nullopt;
        if (!portText.isEmpty()) {
            quint64 port = 0;
            for (const QChar c : portText) {
                port = port * 10 + (c.unicode() - u'0');
                if (port > 65535) return std::nullopt;
            }
            const quint64 defaultPort =
                (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) ? 443
                : scheme == QLatin1String("ftp")                                     ? 21
                                                                                     : 80;
            if (port != defaultPort) url.port = QString::number(port);
        }
    }

    // Path: segments split on "/" and "\", dot segments resolved.
    int pathEnd = i;
    while (pathEnd < n && rest[pathEnd] != u'?' && rest[pathEnd] != u'#') ++pathEnd;
    QString pathText = rest.mid(i, pathEnd - i);
    if (pathText.startsWith(u'/') || pathText.startsWith(u'\\')) pathText.remove(0, 1);
    pathText.replace(u'\\', u'/');
    const QStringList segments = pathText.split(u'/');
    for (int s = 0; s < segments.size(); ++s) {
        const QString& seg = segments[s];
        const bool last = s == segments.size() - 1;
        if (isDoubleDot(seg)) {
            if (!url.path.isEmpty()) url.path.removeLast();
            if (last) url.path << QString();
        } else if (isSingleDot(seg)) {
            if (last) url.path << QString();
        } else {
            url.path << percentEncode(seg, EncodeSet::Path);
        }
    }
    i = pathEnd;

    if (i < n && rest[i] == u'?') {
        int qEnd = int(rest.indexOf(u'#', i));
        if (qEnd < 0) qEnd = n;
        url.hasQuery = true;
        url.query = percentEncode(rest.mid(i + 1, qEnd - i - 1), EncodeSet::SpecialQuery);
        i = qEnd;
    }
    if (i < n && rest[i] == u'#') {
        url.hasFragment = true;
        url.fragment = percentEncode(rest.mid(i + 1), EncodeSet::Fragment);
    }
    return url;
}

bool isSpecialScheme(const QString& s) {
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp") ||
           s == QLatin1String("ws") || s == QLatin1String("wss") || s == QLatin1String("file");
}

}  // namespace

QString normalizeWebsite(const QString& typed) {
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) return QString();

    QString text = schemeLength(trimmed) > 0 ? trimmed : QStringLiteral("https://") + trimmed;

    // A URL parser first drops leading and trailing controls and spaces and every tab or newline.
    while (!text.isEmpty() && text.front().unicode() <= 0x20) text.remove(0, 1);
    while (!text.isEmpty() && text.back().unicode() <= 0x20) text.chop(1);
    text.remove(u'\t').remove(u'\n').remove(u'\r');

    const int len = schemeLength(text);
    const QString scheme = text.left(len).toLower();
    const QString rest = text.mid(len + 1);

    if (scheme == QLatin1String("file")) throw UserError(kWrongScheme);
    if (isSpecialScheme(scheme)) {
        const auto url = parseSpecial(scheme, rest);
        if (!url) throw UserError(kNotAnAddress);
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            throw UserError(kWrongScheme);
        if (!url->host.contains(u'.')) throw UserError(kNotAnAddress);
        if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
            throw UserError(kNotAnAddress);
        QString out = url->serialize();
        if (out.endsWith(u'/')) out.chop(1);
        return out;
    }
    // Other schemes: only an authority with characters no host may hold fails to parse.
    if (rest.startsWith(QLatin1String("//"))) {
        int end = 2;
        while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
            ++end;
        QString authority = rest.mid(2, end - 2);
        authority = authority.mid(authority.lastIndexOf(u'@') + 1);
        const int colon = int(authority.lastIndexOf(u':'));
        const QString host =
            (colon >= 0 && !authority.startsWith(u'[')) ? authority.left(colon) : authority;
        const bool badHost = std::any_of(host.begin(), host.end(), [](QChar c) {
            return c != u'%' && isForbiddenDomainCodePoint(c) && c.unicode() > 0x1F &&
                   c.unicode() != 0x7F;
        });
        if (badHost) throw UserError(kNotAnAddress);
    }
    throw UserError(kWrongScheme);
}

QString websiteDisplay(const QString& url) {
    QString s = url;
    if (s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        s = s.mid(7);
    else if (s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        s = s.mid(8);
    if (s.endsWith(u'/')) s.chop(1);
    return s;
}

}  // namespace tallivo
