#pragma once

// The lender profile: the user as the party that lent the money, printed as the sender on
// statements and receipts. One JSON object in the settings under "lender".

#include <QString>
#include <nlohmann/json.hpp>

namespace tallivo {

struct LenderProfile {
    QString name;
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString zip;
    QString phone;    ///< display form
    QString message;  ///< optional line on statements
    /// Stored keys this build does not know, kept so that saving does not drop them.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    /// Set when the name is not blank after trimming.
    bool isSet() const { return !name.trimmed().isEmpty(); }
};

/// The profile as JSON: the eight keys in order, then the kept unknown keys.
nlohmann::ordered_json lenderToJson(const LenderProfile& lender);
/// The defaults overlaid with the keys of a stored object (stored keys win, unknown ones kept).
LenderProfile lenderFromJson(const nlohmann::ordered_json& stored);

/// The stored profile over the defaults; the defaults when none was saved.
LenderProfile loadLender();
/// Stores the profile (insert or replace); writes no audit row.
void saveLender(const LenderProfile& lender);

/// A screen's lender state: a copy of the defaults until `load` completes.
struct LenderState {
    LenderProfile lender;
    bool loaded = false;

    void load();
    void save();
};

/// A fresh lender state for a screen that prints loan documents.
LenderState useLender();

}  // namespace tallivo
