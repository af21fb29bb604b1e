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
    explicit DbError(const QString& message, int code = 0)
        : std::runtime_error(message.toStdString()), code_(code) {}
    QString message() const { return QString::fromUtf8(what()); }
    /// SQLite's extended result code (e.g. SQLITE_CONSTRAINT_UNIQUE), or 0.
    int code() const noexcept { return code_; }

private:
    int code_ = 0;
};

/// The text to show for any exception a screen catches at its action.
inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace tallivo
