#pragma once

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>

#include "core/pdf/pdf_document.h"
#include "ui/models/render_job.h"

namespace tallivo {

/// One row of a loan screen's table, already written out.
struct TextRow {
    QStringList cells;
    bool projected = false;  ///< grey and italic
    bool total = false;      ///< bold
    QSet<int> redCells;      ///< columns drawn in red (a negative balance)
};

/// A read-only table of written-out rows; figure columns are right-aligned.
class TextTableModel : public QAbstractTableModel {
public:
    explicit TextTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setHeaders(const QStringList& headers, const QSet<int>& figureColumns) {
        beginResetModel();
        headers_ = headers;
        figures_ = figureColumns;
        endResetModel();
    }
    void setRows(QList<TextRow> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const QList<TextRow>& rows() const { return rows_; }
    QStringList headers() const { return headers_; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(headers_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers_;
    QSet<int> figures_;
    QList<TextRow> rows_;
};

/// Draws a document on a worker thread (drawing reads no database and touches no widget), then
/// runs `done` with it on the UI thread while `context` lives; `failed` gets the error text.
inline void drawOffThread(QObject* context, std::function<PdfDocument()> draw,
                          std::function<void(PdfDocument&)> done,
                          std::function<void(const QString&)> failed) {
    runOffThread<PdfDocument>(
        context, std::move(draw),
        [done = std::move(done), failed](PdfDocument& doc) {
            try {
                done(doc);
            } catch (...) {
                failed(exceptionText(std::current_exception()));
            }
        },
        [failed](std::exception_ptr error) { failed(exceptionText(error)); });
}

}  // namespace tallivo
