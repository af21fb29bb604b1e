/*
 * Chooses a failure sentence: a refusal's own message, a database error's user message or a
 * generic data-file sentence, or otherwise a generic sentence.
 */
#include "core/platform/errors.h"

namespace tallivo {

QString failureText(const std::exception& e, const QString& what) {
    if (const auto* refusal = dynamic_cast<const UserError*>(&e)) return refusal->message();
    // Example: an empty action gives "Couldn't finish that. The details were written to the log."
    const QString action = what.isEmpty() ? QStringLiteral("finish that") : what;
    if (const auto* db = dynamic_cast<const DbError*>(&e)) {
        if (!db->userMessage().isEmpty()) return db->userMessage();
        return QStringLiteral(
                   "Couldn't %1: the data file could not be read or written. "
                   "The details were written to the log.")
            .arg(action);
    }
    return QStringLiteral("Couldn't %1. The details were written to the log.").arg(action);
}

}  // namespace tallivo
