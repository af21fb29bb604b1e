/*
 * Converts the paper settings record to and from the JSON object stored under the "paper" setting,
 * and prints a VOID test check with it. Stored fields the record does not know survive a round
 * trip: paperConfigFromJson gathers them into unknownFields, and paperConfigToJson writes them
 * back after the known ones. printTestCheck saves the record, has renderTestCheck build the
 * checks, then sends them to the chosen printer or to a PDF.
 */
#include "checks/paper_config.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "accounts/accounts.h"
#include "accounts/register.h"
#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/print_run.h"
#include "core/db/db.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

using Json = nlohmann::ordered_json;

// These are the keys paperConfigToJson writes itself; none of them is ever copied into or out of
// unknownFields.
const char* const kKnownFields[] = {
    "checksPerPage",    "position",     "marginLeft", "marginRight", "marginTop",
    "micrBottomMargin", "micrFontSize", "offsetX",    "offsetY",     "dateFormat",
    "showFractional",   "background",   "micrGrid",    "printTo"};

bool isKnown(const std::string& key) {
    for (const char* k : kKnownFields)
        if (key == k) return true;
    return false;
}

// Whole values are written as JSON integers (3, not 3.0), as the stored text always had them.
Json number(double v) {
    // Below 9.0e15 the cast is exact, so 3.0 is written as 3 and 0.5 stays 0.5. NaN and infinities
    // become null.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15)
        return Json(static_cast<std::int64_t>(v));
    if (!std::isfinite(v)) return Json(nullptr);  // JSON has no infinity; reads back as default
    return Json(v);
}

void readNumber(const Json& o, const char* key, double& field) {
    auto it = o.find(key);
    // A missing key or a value of another JSON type, such as that null, leaves the field at its
    // default.
    if (it != o.end() && it->is_number()) field = it->get<double>();
}

void readText(const Json& o, const char* key, QString& field) {
    auto it = o.find(key);
    if (it != o.end() && it->is_string()) field = QString::fromStdString(it->get<std::string>());
}

}  // namespace

Json paperConfigToJson(const PaperConfig& c) {
    Json o = Json::object();
    o["checksPerPage"] = number(c.checksPerPage);
    o["position"] = c.position.toStdString();
    o["marginLeft"] = number(c.marginLeft);
    o["marginRight"] = number(c.marginRight);
    o["marginTop"] = number(c.marginTop);
    o["micrBottomMargin"] = number(c.micrBottomMargin);
    o["micrFontSize"] = number(c.micrFontSize);
    o["offsetX"] = number(c.offsetX);
    o["offsetY"] = number(c.offsetY);
    o["dateFormat"] = c.dateFormat.toStdString();
    o["showFractional"] = c.showFractional;
    o["background"] = c.background.toStdString();
    o["micrGrid"] = c.micrGrid.toStdString();
    // Only when a printer is chosen, so a record that prints through the viewer is stored
    // exactly as before direct printing existed.
    if (!c.printTo.isEmpty()) o["printTo"] = c.printTo.toStdString();
    // Known names are skipped, so a stray entry in unknownFields cannot replace a value written
    // above.
    if (c.unknownFields.is_object())
        for (const auto& [key, value] : c.unknownFields.items())
            if (!isKnown(key)) o[key] = value;
    return o;
}

PaperConfig paperConfigFromJson(const Json& stored) {
    PaperConfig c;
    // Anything but an object, such as null or an array, gives the plain defaults.
    if (!stored.is_object()) return c;
    readNumber(stored, "checksPerPage", c.checksPerPage);
    readText(stored, "position", c.position);
    readNumber(stored, "marginLeft", c.marginLeft);
    readNumber(stored, "marginRight", c.marginRight);
    readNumber(stored, "marginTop", c.marginTop);
    readNumber(stored, "micrBottomMargin", c.micrBottomMargin);
    readNumber(stored, "micrFontSize", c.micrFontSize);
    readNumber(stored, "offsetX", c.offsetX);
    readNumber(stored, "offsetY", c.offsetY);
    readText(stored, "dateFormat", c.dateFormat);
    if (auto it = stored.find("showFractional"); it != stored.end() && it->is_boolean())
        c.showFractional = it->get<bool>();
    readText(stored, "background", c.background);
    readText(stored, "micrGrid", c.micrGrid);
    readText(stored, "printTo", c.printTo);
    for (const auto& [key, value] : stored.items())
        if (!isKnown(key)) c.unknownFields[key] = value;
    return c;
}

PaperConfig loadPaperConfig() {
    // The serialized defaults are the value used when nothing is stored.
    return paperConfigFromJson(
        loadJsonSetting(QStringLiteral("paper"), paperConfigToJson(PaperConfig{})));
}

void savePaperConfig(const PaperConfig& config) {
    saveJsonSetting(QStringLiteral("paper"), paperConfigToJson(config));
}

QString printTestCheck(const PaperConfig& config, int startPosition) {
    // The record is saved before rendering, so a failing render or print still leaves the shown
    // settings stored.
    savePaperConfig(config);
    RenderedChecks rendered = renderTestCheck(config, startPosition);
    if (!config.printTo.isEmpty()) {
        sendDocumentToPrinter(config.printTo, rendered.doc, QStringLiteral("test-check"));
        // Without the MICR font, the fallback notice replaces the success message, whichever way
        // the checks went.
        return rendered.micrLoaded
                   ? QStringLiteral("Test check sent to ") + config.printTo + QLatin1Char('.')
                   : QString::fromUtf8(kTestPrintFallback);
    }
    outputPdf(rendered.doc, QStringLiteral("test-check"));
    return QString::fromUtf8(rendered.micrLoaded ? kTestPrintOpened : kTestPrintFallback);
}

RenderedChecks renderTestCheck(const PaperConfig& config, int startPosition) {
    const QList<Account> active = listAccounts(false);
    const Account* chosen = nullptr;
    // The first active default account wins. Only when there is none does the second pass take the
    // first active account in list order.
    for (const Account& a : active)
        if (a.is_active && a.is_default) {
            chosen = &a;
            break;
        }
    for (const Account& a : active)
        if (!chosen && a.is_active) chosen = &a;
    if (!chosen) throw UserError(kTestPrintNoAccount);
    // The account is read again by id; an account gone since the listing gives the same
    // missing-account error.
    const std::optional<Account> account = getAccount(chosen->id);
    if (!account) throw UserError(kTestPrintNoAccount);

    Transaction blank;
    blank.check_number = 1001;
    blank.amount_cents = 0;
    const CheckAccount who = buildCheckData(blank, *account).account;

    QList<CheckData> checks;
    // At three per sheet, start 2 gives two checks: 1001 at position 2 and 1002 at position 3.
    // Starts outside 1-3 are clamped, and one per sheet ignores the start.
    const int first = config.threePerPage() ? std::clamp(startPosition, 1, 3) : 1;
    const int count = config.threePerPage() ? 3 - first + 1 : 1;
    for (int i = 0; i < count; ++i) {
        CheckData c = testCheck(who);
        c.checkNumber = 1001 + i;
        checks << c;
    }
    return renderChecks(checks, config, first);
}

}  // namespace tallivo
