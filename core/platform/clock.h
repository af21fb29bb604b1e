#pragma once

#include <QDate>
#include <QDateTime>

namespace tallivo {

/// The one source of time, so tests can stand on any date.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime nowUtc() const = 0;
    /// Today's date in the user's local time zone.
    virtual QDate today() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
    QDate today() const override { return QDate::currentDate(); }
};

}  // namespace tallivo
