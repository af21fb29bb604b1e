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

/// A failure of the database, carrying SQLite's own text (or the load error of the run).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

/// The text to show for any exception a screen catches at its action.
inline QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace tallivo
