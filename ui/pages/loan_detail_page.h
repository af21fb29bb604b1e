#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "loans/loan_bundle.h"
#include "ui/page.h"
#include "ui/widgets/confirm_dialog.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace tallivo {

class CardGrid;
class ConfirmPrompt;
class DataTable;
class DateField;
class EscrowPanel;
class FigureCard;
class MessageArea;
class Navigator;
class StackedColumnsProxy;
class TableFitter;
class TextTableModel;

/// The screen of one loan ("/loans/<id>"): where it stands on a chosen date, a payoff quote, its
/// ledger and schedules with their exports, the escrow panel, and closing or deleting the loan.
class LoanDetailPage : public Page {
    Q_OBJECT
public:
    /// What a ledger row's menu offers.
    enum class RowActionKind { DeleteEntry };

    LoanDetailPage(const QString& route, qint64 loanId, const QString& tab, Navigator* navigator,
                   QWidget* parent = nullptr);

    bool hasLoan() const { return bundle_.has_value(); }
    QString asOf() const { return asOf_; }
    QString quoteDate() const { return quoteDate_; }
    /// "ledger", "projected", "original" or "escrow".
    QString tab() const;
    /// The table's lines on the current tab (none on "escrow").
    QList<ScheduleLine> tableLines() const;
    /// The CSV text of the current tab's lines.
    QString csvText() const;
    bool isBusy() const { return busy_; }
    /// The table of the ledger and schedule tabs (nullptr for a loan that could not be read).
    DataTable* table() const { return table_; }

    /// The file name proposed for a tab's CSV: the name's runs of other characters than ASCII
    /// letters, digits and "_" become one "_" ("Ann O'Neil", "ledger" -> "Ann_O_Neil-ledger.csv").
    static QString csvFileName(const QString& borrower, const QString& tabKey);
    /// CSV text of table lines: quoted descriptions, dollars with two decimals, no final line feed.
    static QString csvFor(const QList<ScheduleLine>& lines, bool escrowOn);

private:
    void reload();
    void render();
    void setAsOf(const QString& iso);
    void askDeleteEntry(std::int64_t eventId);
    void deleteEntry(std::int64_t eventId);
    void askDeleteLoan();
    void exportCsv();
    void exportPdf();
    void toggleStatus();
    void turnOnEscrow();
    void confirm(const ConfirmOptions& options, std::function<void()> action);
    QString termsLine(bool html) const;
    static QLabel* hintLabelText(QWidget* parent);

    Navigator* navigator_;
    qint64 loanId_ = 0;
    std::optional<LoanBundle> bundle_;
    QString asOf_;
    QString quoteDate_;
    bool busy_ = false;

    QLabel* title_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* terms_ = nullptr;
    DateField* asOfField_ = nullptr;
    QPushButton* jump_ = nullptr;
    CardGrid* cards_ = nullptr;
    FigureCard* cardPrincipal_ = nullptr;
    FigureCard* cardInterest_ = nullptr;
    FigureCard* cardPayoff_ = nullptr;
    FigureCard* cardDue_ = nullptr;
    FigureCard* cardLast_ = nullptr;
    MessageArea* warnings_ = nullptr;
    MessageArea* error_ = nullptr;
    MessageArea* notice_ = nullptr;
    DateField* quoteField_ = nullptr;
    QLabel* quoteFigure_ = nullptr;
    QLabel* quoteText_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* pdf_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    DataTable* table_ = nullptr;
    TextTableModel* model_ = nullptr;
    StackedColumnsProxy* stacking_ = nullptr;
    TableFitter* fitter_ = nullptr;
    QWidget* escrowOff_ = nullptr;
    EscrowPanel* escrowPanel_ = nullptr;
    QPushButton* status_ = nullptr;
    ConfirmPrompt* prompt_ = nullptr;
};

}  // namespace tallivo
