#include <gtest/gtest.h>

#include "accounts/accounts.h"
#include "core/platform/errors.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

const QString kNotAnAddress = QStringLiteral("That does not look like a web address");
const QString kWrongScheme =
    QStringLiteral("Use a web address that starts with http:// or https://");

struct Normalised {
    const char* typed;
    const char* stored;
};

class NormalizeWebsiteAccepts : public ::testing::TestWithParam<Normalised> {};

TEST_P(NormalizeWebsiteAccepts, GivesTheStandardSerialisation) {
    const auto& p = GetParam();
    EXPECT_EQ(normalizeWebsite(QString::fromUtf8(p.typed)), QString::fromUtf8(p.stored)) << p.typed;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NormalizeWebsiteAccepts,
    ::testing::Values(
        // Nothing typed: no web address.
        Normalised{"", ""}, Normalised{"   ", ""},
        // A bare host with a dot gains https and is lower-cased; the path keeps its case.
        Normalised{"Example.COM", "https://example.com"},
        Normalised{"  www.Bank.com/Online  ", "https://www.bank.com/Online"},
        Normalised{"HTTPS://EXAMPLE.COM/Path", "https://example.com/Path"},
        // http stays; one trailing "/" goes, and only one.
        Normalised{"http://example.com/path/", "http://example.com/path"},
        Normalised{"https://example.com/a//", "https://example.com/a/"},
        // Default ports are dropped, others kept (QUrl keeps :443).
        Normalised{"https://example.com:443/", "https://example.com"},
        Normalised{"http://example.com:80", "http://example.com"},
        Normalised{"http://example.com:443", "http://example.com:443"},
        Normalised{"https://Example.com:8443/x/", "https://example.com:8443/x"},
        Normalised{"https://example.com:/", "https://example.com"},
        // Dot segments are resolved, also percent-encoded ones (QUrl leaves them).
        Normalised{"https://example.com/a/./b/../c", "https://example.com/a/c"},
        Normalised{"https://example.com/%2e%2E/x/%2E", "https://example.com/x"},
        Normalised{"https://example.com/a/b/../", "https://example.com/a"},
        Normalised{"https://example.com/..", "https://example.com"},
        // Backslashes read as slashes in a web address.
        Normalised{"https://example.com\\foo\\bar", "https://example.com/foo/bar"},
        Normalised{"https:\\\\example.com\\", "https://example.com"},
        Normalised{"https:example.com", "https://example.com"},
        Normalised{"https:///example.com", "https://example.com"},
        // International host names are stored in their ASCII form.
        Normalised{"https://Bücher.DE/", "https://xn--bcher-kva.de"},
        Normalised{"bücher.de", "https://xn--bcher-kva.de"},
        Normalised{"https://ex%41mple.com", "https://example.com"},
        // Query and fragment survive; the empty path becomes "/" before them.
        Normalised{"https://example.com?q=1", "https://example.com/?q=1"},
        Normalised{"https://example.com#top", "https://example.com/#top"},
        Normalised{"https://example.com/a?x=\"y\"", "https://example.com/a?x=%22y%22"},
        Normalised{"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
        // Numeric hosts are IPv4 addresses in browsers.
        Normalised{"http://192.168.1.1", "http://192.168.1.1"},
        Normalised{"https://0x7f.1", "https://127.0.0.1"},
        Normalised{"192.168.1.1:8080/", "https://192.168.1.1:8080"},
        // Credentials stay as typed (lower case only for the host).
        Normalised{"https://User@Bank.com", "https://User@bank.com"},
        // Hosts browsers accept though RFC-strict IDNA would not.
        Normalised{"https://my_bank.example.com", "https://my_bank.example.com"},
        Normalised{"https://-bank.example.com", "https://-bank.example.com"}));

struct Refused {
    const char* typed;
    const QString* message;
};

class NormalizeWebsiteRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(NormalizeWebsiteRefuses, WithTheMessage) {
    const auto& p = GetParam();
    try {
        const QString got = normalizeWebsite(QString::fromUtf8(p.typed));
        FAIL() << p.typed << " was accepted as " << got.toStdString();
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), *p.message) << p.typed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NormalizeWebsiteRefuses,
    ::testing::Values(
        Refused{"ftp://files.example.com", &kWrongScheme},
        Refused{"FTP://files.example.com/", &kWrongScheme},
        Refused{"mailto:help@bank.com", &kWrongScheme},
        Refused{"javascript:alert(1)", &kWrongScheme}, Refused{"file:///etc/passwd", &kWrongScheme},
        // A host followed by a port with no scheme in front reads as a scheme.
        Refused{"example.com:8080", &kWrongScheme}, Refused{"localhost:3000", &kWrongScheme},
        // A single-word host has no dot.
        Refused{"localhost", &kNotAnAddress}, Refused{"https://intranet/", &kNotAnAddress},
        Refused{"https://[::1]/", &kNotAnAddress},
        // White space anywhere in the trimmed text.
        Refused{"www.bank.com/online banking", &kNotAnAddress},
        Refused{"https://exa mple.com", &kNotAnAddress},
        Refused{"https://example.com/?q=a b", &kNotAnAddress},
        // Parse failures.
        Refused{"https://", &kNotAnAddress}, Refused{"https://user@", &kNotAnAddress},
        Refused{"https://example.com:99999", &kNotAnAddress},
        Refused{"https://example.com:8o", &kNotAnAddress},
        Refused{"https://256.1.1.1", &kNotAnAddress},
        Refused{"https://exa<mple.com", &kNotAnAddress},
        Refused{"https://ex%2541mple.com", &kNotAnAddress},
        Refused{"ftp://a b.com", &kNotAnAddress}));

TEST(WebsiteDisplay, DropsSchemeOfAnyCaseAndOneTrailingSlash) {
    EXPECT_EQ(websiteDisplay(QStringLiteral("https://www.bank.com/")),
              QStringLiteral("www.bank.com"));
    EXPECT_EQ(websiteDisplay(QStringLiteral("HTTP://Bank.com/x")), QStringLiteral("Bank.com/x"));
    EXPECT_EQ(websiteDisplay(QStringLiteral("HttpS://bank.com//")), QStringLiteral("bank.com/"));
    EXPECT_EQ(websiteDisplay(QStringLiteral("bank.com")), QStringLiteral("bank.com"));
    EXPECT_EQ(websiteDisplay(QStringLiteral("ftp://bank.com")), QStringLiteral("ftp://bank.com"));
    EXPECT_EQ(websiteDisplay(QString()), QString());
}

}  // namespace
}  // namespace tallivo
