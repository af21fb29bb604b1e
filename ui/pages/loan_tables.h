#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>

#include "core/pdf/pdf_document.h"
#include "ui/models/render_job.h"
#include "ui/models/text_table_model.h"
#include "ui/page.h"

class QGridLayout;

namespace tallivo {

class DataTable;

/// Sizes a loan table's columns to its rows: the `stretch` columns (descriptions) share what
/// is left of the width; every other column (dates, amounts, balances) is exactly as wide as
/// its widest cell or heading, so a figure is never cut. The row actions column keeps its
/// width. Over a StackedColumnsProxy that stacks, the lower column of each pair is hidden and
/// the upper one is as wide as the wider of the two. Call again after the rows change.
/// Columns in `dropped` are hidden (see TableFitter::setDropOrder).
void fitTableColumns(DataTable* table, const QList<int>& stretch, const QList<int>& dropped = {});

/// The width a column of `table` needs to show every cell of it and its heading whole.
int wholeColumnWidth(const DataTable* table, int column);

/// Keeps a loan table fitted to its width as fitTableColumns does, and stacks the pairs of its
/// StackedColumnsProxy (when it has one) while the figures side by side would leave a text
/// column less room than its heading. Refits when the table is resized.
class TableFitter : public QObject {
public:
    TableFitter(DataTable* table, QList<int> stretch);
    void setStretch(QList<int> stretch);
    /// Fits the table anew (after its rows or headings changed).
    void refit();
    /// True when the figures would not fit side by side at the table's width now.
    bool needsStacking() const;
    /// Columns the table may leave out, the first first, while its columns do not fit side by
    /// side (each text column no narrower than its text, up to a readable width): a table with
    /// more figures than a window holds shows the ones that matter most in full, one figure to
    /// a cell, rather than squeezing them. Exports read the rows, not the view, so they keep
    /// every column. The dropped columns are named in the table's "droppedColumns" property.
    void setDropOrder(QList<int> columns);
    QList<int> dropped() const { return dropped_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DataTable* table_;
    QWidget* viewport_;
    int widthNeeded(const QList<int>& hidden) const;
    QList<int> stretch_;
    QList<int> dropOrder_;
    QList<int> dropped_;
    int fittedWidth_ = -1;
};

/// Lays a row of figure cards out in a grid with as many cards to a row as the width of the
/// enclosing scroll area (the main area) holds, trying the counts in `perRow` from the first;
/// lays them out anew when that width changes. Without it a row of large figures would hold
/// the page wider than a narrow window.
class CardGrid : public QObject {
public:
    CardGrid(QGridLayout* grid, QList<QWidget*> cards, QList<int> perRow, QWidget* owner);
    /// Places the cards for the width there is now.
    void place();
    int perRow() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGridLayout* grid_;
    QList<QWidget*> cards_;
    QList<int> perRow_;
    QWidget* owner_;
    QPointer<QWidget> watched_;
    int current_ = 0;
};

/// Draws a document on a worker thread (drawing reads no database and touches no widget), then
/// runs `done` with it on the UI thread while `context` lives; `failed` gets the words the
/// error policy gives for a failure of `what` (the action as it reads after "Couldn't ").
inline void drawOffThread(QObject* context, const QString& what, std::function<PdfDocument()> draw,
                          std::function<void(PdfDocument&)> done,
                          std::function<void(const QString&)> failed) {
    runOffThread<PdfDocument>(
        context, std::move(draw),
        [done = std::move(done), failed, what](PdfDocument& doc) {
            try {
                done(doc);
            } catch (...) {
                failed(failureMessage(std::current_exception(), what));
            }
        },
        [failed, what](std::exception_ptr error) { failed(failureMessage(error, what)); });
}

}  // namespace tallivo
