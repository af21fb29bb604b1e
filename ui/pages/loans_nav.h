#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;

namespace tallivo {

class Navigator;

/// The row of links under the heading of every loan screen. The link whose route equals the
/// screen's route (query left out) is highlighted; a loan's own screen highlights none.
/// Object names: "loansNav", and "loansNav:" + route for each link.
class LoansNav : public QWidget {
    Q_OBJECT
public:
    LoansNav(const QString& currentRoute, Navigator* navigator, QWidget* parent = nullptr);

    /// The links' routes in order.
    static const QList<QPair<QString, QString>>& links();
    /// The highlighted link's route, or "" when none is.
    QString highlightedRoute() const;

private:
    QList<QPushButton*> buttons_;
};

/// A loan screen's heading followed by the loans navigation, as every loan screen starts.
QWidget* loansHeading(const QString& title, const QString& currentRoute, Navigator* navigator,
                      QWidget* parent, const QString& headingObjectName);

}  // namespace tallivo
