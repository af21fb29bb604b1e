#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "loans/loan_engine.h"

namespace tallivo {

/// The terms of a new loan as typed on the New loan screen (or given to any other front end).
struct NewLoanForm {
    QString borrower;
    QString principal;  ///< an amount as typed ("10,000.00")
    QString rate;       ///< a yearly rate in percent as typed ("6", "6.5%")
    int termMonths = 0;
    QString originationDate;   ///< yyyy-mm-dd; empty when the field holds no date
    QString firstPaymentDate;  ///< yyyy-mm-dd; empty when the field holds no date
    QString payment;           ///< the monthly payment as typed; may be empty before Calculate
    QString dayCount = QStringLiteral("30/360");
};

/// The number at the start of a rate text ("6%" reads 6); none when it has no number.
std::optional<double> leadingNumber(const QString& text);

/// The terms, when everything but the payment is complete and valid (the payment left at 0).
std::optional<LoanTerms> completeLoanTerms(const NewLoanForm& form);
/// The complete terms with a valid payment.
std::optional<LoanTerms> pricedLoanTerms(const NewLoanForm& form);

/// The first failed check of a new loan, in the words every front end shows, or none:
/// "Borrower name is required", "Enter the principal amount", "Interest rate must be between 0
/// and 100", "Term must be at least 1 month", "First payment must be after the loan date",
/// "Enter the monthly payment, or click Calculate".
std::optional<QString> newLoanProblem(const NewLoanForm& form);

/// A new loan as its form gathers it: the terms and the borrower's details beside them.
struct NewLoanInput {
    NewLoanForm terms;
    std::optional<qint64> contactId;  ///< a contact picked for the borrower
    QString address1;
    QString address2;
    QString city;
    QString state;
    QString zip;
    QString phone;
    QString email;
    QString notes;  ///< the loan's notes; the contact's own notes are left as they are
};

/// Creates the loan: refuses (UserError, nothing written) what newLoanProblem refuses and what
/// the storage refuses (text a document cannot print); files the borrower as a contact (the
/// picked one updated, else one found or added by name) and saves the loan linked to it. The
/// contact, the loan and their audit rows commit in one transaction. Gives the loan's id.
std::int64_t createLoan(const NewLoanInput& input);

}  // namespace tallivo
