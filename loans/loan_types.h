#pragma once

// The two kinds a loan's rows name by a fixed word: where a loan stands, and what an event did.
// The words are what the `loans`.`status` and `loan_events`.`type` columns, audit details and
// exports hold; the functions below are the only way between word and enumerator.

#include <QAnyStringView>
#include <QString>
#include <QtGlobal>

namespace tallivo {

/// Where a loan stands. Paying a loan off does not close it; only the user does.
enum class LoanStatus : quint8 { Active, Closed };

/// What a recorded loan event did: money received (a payment, an extra principal payment) or
/// money lent in addition (an advance).
enum class LoanEventType : quint8 { Payment, ExtraPrincipal, Advance };

/// The status as the `status` column holds it ("active", "closed").
QString loanStatusText(LoanStatus status);
/// The status a stored text names; any other text is corrupt data and throws DbError.
LoanStatus loanStatusFromText(QAnyStringView text);

/// The type as the `type` column and audit details hold it ("payment", "extra_principal",
/// "advance").
QString loanEventTypeText(LoanEventType type);
/// The type a stored text names; any other text is corrupt data and throws DbError.
LoanEventType loanEventTypeFromText(QAnyStringView text);

}  // namespace tallivo
