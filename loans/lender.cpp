/*
 * Converts the lender profile to and from one JSON object in the settings under the key "lender",
 * loads it and saves it. lenderFromJson routes each stored key to its profile field, or into
 * `extra` when no field matches, so that lenderToJson can write the unknown keys back after the
 * eight known ones. LenderState holds a profile for a screen, which calls load before reading it
 * and save to write it back.
 */
#include "loans/lender.h"

#include "core/db/db.h"
#include "core/pdf/pdf_document.h"

namespace tallivo {

namespace {

// Gives the key order lenderToJson writes; each entry must be matched in field, or lenderToJson
// dereferences a null pointer.
const char* const kKeys[] = {"name",  "address1", "address2", "city",
                             "state", "zip",      "phone",    "message"};

// Gives null for a key it does not know; lenderFromJson sends such keys to `extra`.
QString* field(LenderProfile& p, const std::string& key) {
    if (key == "name") return &p.name;
    if (key == "address1") return &p.address1;
    if (key == "address2") return &p.address2;
    if (key == "city") return &p.city;
    if (key == "state") return &p.state;
    if (key == "zip") return &p.zip;
    if (key == "phone") return &p.phone;
    if (key == "message") return &p.message;
    return nullptr;
}

QString textOf(const nlohmann::ordered_json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return QString();
    // A value of another type is shown as its JSON text rather than dropped.
    return QString::fromStdString(v.dump());
}

}  // namespace

nlohmann::ordered_json lenderToJson(const LenderProfile& lender) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    // field takes a non-const profile, so the const argument is copied.
    LenderProfile copy = lender;
    for (const char* key : kKeys) o[key] = field(copy, key)->toStdString();
    // A kept key that shares a name with a known one is skipped, so the field's value wins.
    if (lender.extra.is_object())
        for (auto it = lender.extra.begin(); it != lender.extra.end(); ++it)
            if (!o.contains(it.key())) o[it.key()] = it.value();
    return o;
}

LenderProfile lenderFromJson(const nlohmann::ordered_json& stored) {
    LenderProfile p;
    if (!stored.is_object()) return p;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (QString* f = field(p, it.key()))
            *f = textOf(it.value());
        else
            p.extra[it.key()] = it.value();
    }
    return p;
}

LenderProfile loadLender() {
    return lenderFromJson(loadJsonSetting(QStringLiteral("lender"), lenderToJson(LenderProfile{})));
}

void saveLender(const LenderProfile& lender) {
    // The five address parts are joined and checked as one text under one label.
    checkDrawable({{QStringLiteral("The lender name"), lender.name},
                   {QStringLiteral("The lender address"), lender.address1 + lender.address2 +
                                                              lender.city + lender.state + lender.zip},
                   {QStringLiteral("The lender phone number"), lender.phone},
                   {QStringLiteral("The statement message"), lender.message}});
    const nlohmann::ordered_json o = lenderToJson(lender);
    // The replace handler writes invalid UTF-8 as replacement characters instead of throwing; the
    // upsert keeps one row for the key.
    dbExecute(QStringLiteral("INSERT INTO settings(key,value) VALUES('lender',$1) "
                             "ON CONFLICT(key) DO UPDATE SET value=excluded.value"),
              {QString::fromStdString(
                  o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))});
}

void LenderState::load() {
    lender = loadLender();
    loaded = true;
}

void LenderState::save() { saveLender(lender); }

// Gives an unloaded state; the caller must call load before `lender` holds the stored values.
LenderState useLender() { return LenderState{}; }

}  // namespace tallivo
