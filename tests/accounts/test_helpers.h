/*
 * Shared helpers for the account tests. The PrintTo overloads let GoogleTest print QString and
 * QStringList values readably when an expectation fails, and countRows and auditRows read table
 * state through dbSelect for tests to compare.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "core/db/db.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace tallivo::test {

inline qint64 countRows(const QString& table) {
    // The table name is joined into the SQL text rather than bound, so callers pass literal table
    // names.
    return dbSelect(QStringLiteral("SELECT count(*) AS n FROM ") + table)
        .first()
        .integer(QStringLiteral("n"));
}

/// The audit rows as "action|account_id|tx_id|detail", oldest first.
inline QStringList auditRows() {
    QStringList out;
    for (const DbRow& r : dbSelect(QStringLiteral(
             "SELECT action, account_id, tx_id, detail FROM audit_log ORDER BY id"))) {
        // A NULL id becomes the text null, which no numeric id can equal. Rows come ordered by id,
        // which the tests rely on as write order.
        out << r.text(QStringLiteral("action")) + u'|' +
                   (r.isNull(QStringLiteral("account_id")) ? QStringLiteral("null")
                                                           : r.text(QStringLiteral("account_id"))) +
                   u'|' +
                   (r.isNull(QStringLiteral("tx_id")) ? QStringLiteral("null")
                                                      : r.text(QStringLiteral("tx_id"))) +
                   u'|' + r.text(QStringLiteral("detail"));
    }
    return out;
}

}  // namespace tallivo::test
