#pragma once

#include <QString>
#include <stdexcept>

namespace tallivo {

/// A refusal whose what() is the exact message the user sees.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit UserError(const char* message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

/// A failure of the database, carrying SQLite's own text (or the load error of the run) and,
/// when SQLite reported it, SQLite's extended result code.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int code = 0, const QString& userMessage = {})
        : std::runtime_error(message.toStdString()), code_(code), userMessage_(userMessage) {}
    QString message() const { return QString::fromUtf8(what()); }
    /// SQLite's extended result code; 0 when the failure did not come from SQLite.
    int code() const noexcept { return code_; }
    /// Plain words for a cause the user can act on (a damaged file, a full disk, a read-only
    /// folder, a database of a newer version), naming the file or folder; empty otherwise.
    /// what() keeps SQLite's own text for the developer log.
    QString userMessage() const { return userMessage_; }

private:
    int code_ = 0;
    QString userMessage_;
};

/// The text to show for any exception a screen catches at its action.
inline QString errorText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e); db && !db->userMessage().isEmpty())
        return db->userMessage();
    return QString::fromUtf8(e.what());
}

/// The words a user sees for a failure of `what` (the action as it reads after "Couldn't ",
/// "print the checks"), the same in the window and tallivo-cli: a refusal's own text; a stored-
/// data failure's plain cause (a full disk, a read-only folder, a damaged file) or a plain
/// sentence; anything else a plain sentence. Never SQLite's or a library's own text, which
/// belongs in the developer log (the caller writes it there).
QString failureText(const std::exception& e, const QString& what = QString());

}  // namespace tallivo
