#include "loans/loan_form.h"

#include <QRegularExpression>
#include <cmath>

#include "core/format/dates.h"
#include "core/format/money.h"

namespace tallivo {

std::optional<double> leadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<LoanTerms> completeLoanTerms(const NewLoanForm& form) {
    const std::optional<Cents> principal = parseMoney(form.principal);
    const std::optional<double> rate = leadingNumber(form.rate);
    const QString& from = form.originationDate;
    const QString& first = form.firstPaymentDate;
    if (!principal || *principal <= 0) return std::nullopt;
    if (!rate || *rate < 0 || *rate > 100) return std::nullopt;
    if (form.termMonths <= 0) return std::nullopt;
    // Both dates must be real dates for the engine; an unreadable one leaves the terms incomplete.
    if (!isIsoDate(from) || !isIsoDate(first) || !(first > from)) return std::nullopt;
    LoanTerms t;
    t.principalCents = *principal;
    t.annualRatePct = *rate;
    t.originationDate = from;
    t.firstPaymentDate = first;
    t.termMonths = form.termMonths;
    t.paymentCents = 0;
    t.dayCount = form.dayCount;
    return t;
}

std::optional<LoanTerms> pricedLoanTerms(const NewLoanForm& form) {
    std::optional<LoanTerms> t = completeLoanTerms(form);
    const std::optional<Cents> pay = parseMoney(form.payment);
    if (!t || !pay || *pay <= 0) return std::nullopt;
    t->paymentCents = *pay;
    return t;
}

std::optional<QString> newLoanProblem(const NewLoanForm& form) {
    if (form.borrower.trimmed().isEmpty()) return QStringLiteral("Borrower name is required");
    const std::optional<Cents> principal = parseMoney(form.principal);
    if (!principal || *principal <= 0) return QStringLiteral("Enter the principal amount");
    const std::optional<double> rate = leadingNumber(form.rate);
    if (!rate || *rate < 0 || *rate > 100)
        return QStringLiteral("Interest rate must be between 0 and 100");
    if (form.termMonths <= 0) return QStringLiteral("Term must be at least 1 month");
    const QString& from = form.originationDate;
    const QString& first = form.firstPaymentDate;
    if (!isIsoDate(from) || !isIsoDate(first)) return invalidDateMessage();
    if (!(first > from)) return QStringLiteral("First payment must be after the loan date");
    const std::optional<Cents> pay = parseMoney(form.payment);
    if (!pay || *pay <= 0) return QStringLiteral("Enter the monthly payment, or click Calculate");
    return std::nullopt;
}

}  // namespace tallivo
