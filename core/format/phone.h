#pragma once

#include <QString>

namespace tallivo {

/// At most ten ASCII digits of the text; eleven digits starting with "1" lose that national prefix.
QString phoneDigits(const QString& text);

/// The display form of a complete or partly typed number: "", "(55", "(555) 12", "(555) 123-4567".
QString formatPhone(const QString& text);

/// The caret position just after the digitCount-th digit of a formatted number (1 after a leading
/// "(" when digitCount <= 0; the end when the text holds fewer digits).
int phoneCaretIndex(const QString& formatted, int digitCount);

struct PhoneBackspace {
    QString text;      ///< the new, formatted text
    int digitsBefore;  ///< digits standing before the caret afterwards
};

/// Backspace when punctuation stands before the caret: removes the last digit before the caret
/// instead. With no digit before the caret the text comes back unchanged with a count of 0.
PhoneBackspace phoneBackspace(const QString& text, int caret);

}  // namespace tallivo
