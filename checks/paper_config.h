#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "checks/check_renderer.h"

namespace tallivo {

/// The paper and layout settings every check print uses (settings key "paper"). Lengths in
/// inches, sizes in points. No field has a range limit: whatever is stored is used.
struct PaperConfig {
    double checksPerPage = 3;                  ///< 3: three checks per sheet; any other value: one
    QString position = QStringLiteral("top");  ///< "top", "middle" or "bottom" at one per sheet
    double marginLeft = 0.5;
    double marginRight = 0.5;
    double marginTop = 0.25;
    /// From the check's bottom edge up to the top of the MICR line's type box; the characters
    /// stand on a baseline 0.85 x the type size below that top. 0.33 at 12 pt puts the baseline
    /// 3/16 in above the edge, where the bank's reader looks for it.
    double micrBottomMargin = 0.33;
    double micrFontSize = 12;
    double offsetX = 0;
    double offsetY = 0;
    QString dateFormat = QStringLiteral("MM/dd/yyyy");
    bool showFractional = true;
    QString background = QStringLiteral("blue");  ///< on-screen check only; never printed
    /// "standard" (the banking grid) or "edge" (positions counted from the check's edge).
    QString micrGrid = QStringLiteral("standard");
    /// Where printed checks go: empty for a PDF opened in the system's viewer, else the name of a
    /// printer they are sent to directly.
    QString printTo;
    /// Stored fields this record does not know, written back unchanged.
    nlohmann::ordered_json unknownFields = nlohmann::ordered_json::object();

    bool threePerPage() const { return checksPerPage == 3; }
};

/// The record as the JSON object that is stored (numbers as JSON numbers, whole values as
/// integers; unknown fields after the known ones).
nlohmann::ordered_json paperConfigToJson(const PaperConfig& config);
/// The defaults overlaid field by field with a stored object. A known field holding a value of
/// the wrong JSON type keeps its default.
PaperConfig paperConfigFromJson(const nlohmann::ordered_json& stored);

/// The stored record laid over the defaults; the defaults when nothing is stored. Throws DbError
/// when the stored text is not valid JSON.
PaperConfig loadPaperConfig();
/// Stores the whole record. Writes no audit entry.
void savePaperConfig(const PaperConfig& config);

inline constexpr const char* kTestPrintOpened = "Test page opened. Print at 100% / actual size.";
inline constexpr const char* kTestPrintFallback = "MICR font missing - fallback font used.";
inline constexpr const char* kTestPrintNoAccount =
    "Add a bank account before printing a test check.";

/// The "Print test check (VOID)" action of the Paper Config screen after its message areas are
/// cleared: saves the record as shown, picks the default active account (else the first active
/// one), renders one or three VOID test checks numbered from 1001, writes and opens the document
/// "test-check". Gives back the notice to show. Failures throw (UserError for the missing
/// account, or whatever the save, the account, the renderer or the output raised).
/// At three per sheet `startPosition` (1-3) puts the first test check there, the rest of the
/// sheet below it: a partly used sheet can be tested too.
QString printTestCheck(const PaperConfig& config, int startPosition = 1);

/// The test checks printTestCheck draws, without saving the record or opening anything.
RenderedChecks renderTestCheck(const PaperConfig& config, int startPosition = 1);

}  // namespace tallivo
