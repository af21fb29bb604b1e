/*
 * Lists the queued checks and prints them all in one run. reload reads the queued transactions and
 * the accounts, orders them, hands both to the table model, sizes the fixed columns from the
 * widest values and shows either the table or the empty label. printAll reads the paper settings
 * once, starts a print run split into batches, then printAccount takes the batches one at a time:
 * it draws the checks off the window's thread, then opens a document or sends it to the named
 * printer, and only then moves to the next batch. printing_ keeps a second run or a removal from
 * starting meanwhile, and finishRun ends every run, whether it succeeded or failed.
 */
#include "ui/pages/queue_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/key_status.h"
#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/models/queue_model.h"
#include "ui/models/render_job.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/start_position.h"

namespace tallivo {

namespace {
// The button shows one of these two texts: kPrinting while a run is on, kPrintAll again once
// finishRun ends the run.
const QString kPrintAll = QStringLiteral("Print all");
const QString kPrinting = QStringLiteral("Printing…");
}  // namespace

QList<Transaction> QueuePage::queueOrder(QList<Transaction> rows) {
    return tallivo::queueOrder(std::move(rows));
}

QList<qint64> QueuePage::accountsInOrder(const QList<Transaction>& queue) {
    return tallivo::accountsInOrder(queue);
}

QString QueuePage::openedNotice() {
    // The document opens in the system's PDF viewer, which is Preview only on the Mac.
#ifdef Q_OS_MACOS
    const QString viewer = QStringLiteral("Opened in Preview.");
#else
    const QString viewer = QStringLiteral("Opened in your PDF viewer.");
#endif
    return viewer + QStringLiteral(
                        " Print from there; checks are now marked printed (reprint "
                        "from the Register).");
}

QueuePage::QueuePage(QWidget* parent) : Page(QStringLiteral("queuePage"), parent) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Print Queue"), QStringLiteral("queueHeading"));
    printAll_ = new QPushButton(kPrintAll, this);
    printAll_->setObjectName(QStringLiteral("printAll"));
    printAll_->setAccessibleName(kPrintAll);
    style::makePrimary(printAll_);
    // A sheet of three with one or two checks used already: the run starts below them.
    startPosition_ = new StartPositionChoice(this);
    headingSlot()->addWidget(startPosition_);
    headingSlot()->addWidget(printAll_);

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("queueError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, this);
    notice_->setObjectName(QStringLiteral("queueNotice"));
    MessageArea::pair(error_, notice_);
    page->addWidget(error_);
    page->addWidget(notice_);

    model_ = new QueueModel(this);
    table_ = new DataTable(this);
    table_->setObjectName(QStringLiteral("queueTable"));
    table_->setAccessibleName(QStringLiteral("Print queue"));
    table_->setModel(model_);
    table_->setFitToRows(true);
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setRowActions(QueueModel::ColRemove, [](int) {
        return QList<RowAction>{{int(RowActionKind::Remove), QStringLiteral("Remove"),
                                 QKeySequence(QKeySequence::Delete)}};
    });
    // Payee and memo stretch; number and amount take the width of their widest figure, and the
    // account the width of its longest name up to a cap, so the payee is not cut at 1200 px to
    // leave room for a short nickname.
    header->setSectionResizeMode(QueueModel::ColNumber, QHeaderView::Fixed);
    header->setSectionResizeMode(QueueModel::ColAccount, QHeaderView::Fixed);
    header->setSectionResizeMode(QueueModel::ColPayee, QHeaderView::Stretch);
    header->setSectionResizeMode(QueueModel::ColMemo, QHeaderView::Stretch);
    header->setSectionResizeMode(QueueModel::ColAmount, QHeaderView::Fixed);
    header->setSectionResizeMode(QueueModel::ColRemove, QHeaderView::Fixed);
    page->addWidget(table_);

    empty_ = new QLabel(QStringLiteral("Queue is empty"), this);
    empty_->setObjectName(QStringLiteral("queueEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    style::makeLook(empty_, "emptyPanel");
    page->addWidget(empty_);
    page->addStretch(1);

    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        // The row index goes straight into queue_, because the model was given queue_ in the same
        // order; a row outside it is ignored.
        if (row < 0 || row >= queue_.size()) return;
        const qint64 id = queue_[row].id;
        switch (RowActionKind(action)) {
            case RowActionKind::Remove:
                runGuarded(QStringLiteral("Remove"), [&] { remove(id); });
                return;
        }
    });
    connect(printAll_, &QPushButton::clicked, this,
            guardedAction([this] { printAll(); }, QStringLiteral("Print all")));

    setLoadMessageArea(error_);
    addWriteActions({printAll_});
    reload();
}

void QueuePage::reload() {
    TransactionFilters f;
    f.status = EntryStatus::Queued;
    try {
        queue_ = queueOrder(listTransactions(f));
        accounts_ = listAccounts(true);
        clearLoadFailure();
    } catch (const std::exception& e) {
        // With both lists empty after a failure, the empty label carries the load-failure text and
        // Print all stays disabled.
        queue_.clear();
        accounts_.clear();
        showLoadFailure(e, QStringLiteral("The print queue"));
    }
    const bool failed = loadFailed();
    empty_->setText(failed ? QStringLiteral("The print queue could not be loaded.")
                           : QStringLiteral("Queue is empty"));

    QHash<qint64, QString> names;
    for (const Account& a : std::as_const(accounts_)) names.insert(a.id, a.name);
    model_->setQueue(queue_, names);
    {
        const QFontMetrics mono(style::monospaceFont());
        // These floors keep the columns from shrinking for a short queue: a queue holding only a
        // small amount still sizes the amount column to formatMoney(99999), and the number column
        // to at least "9999".
        Cents widest = 99999;
        qint64 number = 9999;
        for (const Transaction& t : std::as_const(queue_)) {
            widest = std::max(widest, t.amount_cents);
            // A check without a number counts as 0, so it never widens the column.
            number = std::max(number, t.check_number.value_or(0));
        }
        table_->setColumnWidth(
            QueueModel::ColNumber,
            std::max(DataTable::figureWidth(table_->fontMetrics(), QStringLiteral("Check #")),
                     DataTable::figureWidth(mono, QString::number(number))));
        table_->setColumnWidth(QueueModel::ColAmount,
                               DataTable::figureWidth(mono, formatMoney(widest)));
        int account = DataTable::figureWidth(table_->fontMetrics(), QStringLiteral("Account"));
        for (const Transaction& t : std::as_const(queue_))
            account = std::max(account, DataTable::figureWidth(table_->fontMetrics(),
                                                               names.value(t.account_id)));
        // The cap is 200 px; the "Account" header width is the starting minimum, so even an empty
        // name list gets a readable column.
        table_->setColumnWidth(QueueModel::ColAccount, std::min(account, 200));
    }
    showStartPosition();
    const bool empty = queue_.isEmpty();
    // The key problem is reported only when there is something to print and no run is on, so a
    // reload during a run does not replace the run's own error.
    if (!empty && !printing_)
        if (const QString problem = masterKeyProblem(); !problem.isEmpty())
            error_->setText(problem);
    table_->setVisible(!empty);
    empty_->setVisible(empty);
    // Disabled during a run even after a reload; finishRun enables it again.
    printAll_->setEnabled(!printing_ && !empty);
}

void QueuePage::showStartPosition() {
    bool three = true;
    int position = 1;
    try {
        // If either read fails, the choice falls back to a sheet of three starting at position 1.
        three = loadPaperConfig().threePerPage();
        position = loadStartPosition();
    } catch (const std::exception& e) {
        // error-policy-exempt: the choice only suggests where the run starts; Print all reads
        // the paper again and reports a failure there in its own words.
        logDeveloperError(QStringLiteral("Print Queue: start position"), errorText(e));
    }
    startPosition_->present(three, position);
}

void QueuePage::remove(qint64 id) {
    // Removal is ignored during a run, so the queue cannot change under the batches being printed.
    if (printing_) return;
    error_->clear();
    try {
        unqueueCheck(id);
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("remove the check from the queue")));
        return;
    }
    reload();
}

void QueuePage::printAll() {
    // A second click, or a click on an empty queue, does nothing; printing_ stays set until
    // finishRun.
    if (printing_ || queue_.isEmpty()) return;
    printing_ = true;
    printAll_->setText(kPrinting);
    printAll_->setEnabled(false);
    error_->clear();
    notice_->clear();
    // sent_ counts the checks handed to a named printer across all batches of this run; it starts
    // at 0 for each run.
    sent_ = 0;
    // The print run's own rules: the paper read once per run, every account's number read
    // before the first document is made.
    try {
        runPaper_ = loadPaperConfig();
        run_ = startPrintRun(queue_, documentFolder());
        startRunAt(run_, runPaper_, startPosition_->position());
    } catch (const std::exception& e) {
        // Any failure before the first batch ends the run at once, which also resets the button.
        finishRun(failureMessage(e, QStringLiteral("print the checks")));
        return;
    }
    printAccount(0);
}

// One account per step: its checks are drawn off the window's thread, then its document is
// written and its checks marked in one step, and the document opened, before the next account.
void QueuePage::printAccount(int index) {
    // Past the last batch: an empty printTo means the document was opened in the PDF viewer,
    // otherwise the notice reports the count sent. reload runs before finishRun so that finishRun
    // enables the button from the refreshed queue.
    if (index >= run_.batches.size()) {
        notice_->setText(runPaper_.printTo.isEmpty()
                             ? openedNotice()
                             : sentToPrinterNotice(sent_, runPaper_.printTo));
        reload();
        finishRun(QString());
        return;
    }
    // Only the success callback calls printAccount(index + 1), so each batch starts after the
    // previous one has finished, and any failure stops the run there.
    renderChecksOffThread(
        this, run_.batches[index].checks, runPaper_,
        [this, index](RenderedChecks& r) {
            try {
                const PrintBatch& batch = run_.batches[index];
                if (runPaper_.printTo.isEmpty()) {
                    openDocument(finishPrintBatch(run_, batch, r.doc));
                } else {
                    sendPrintBatch(batch, r.doc, runPaper_.printTo);
                    // The count grows by the number of ids in the batch only after the send
                    // returned without throwing.
                    sent_ += batch.ids.size();
                }
            } catch (const std::exception& e) {
                // Accounts the printer took before this one are printed and marked: say so
                // beside the failure, and show the queue as it now stands.
                if (sent_ > 0) {
                    notice_->setText(sentToPrinterNotice(sent_, runPaper_.printTo));
                    // The earlier batches were printed and marked, so the queue is reloaded to
                    // drop them; no notice is shown when nothing was sent yet.
                    reload();
                }
                finishRun(failureMessage(e, QStringLiteral("print the checks")));
                return;
            }
            printAccount(index + 1);
        },
        [this](std::exception_ptr e) {
            // A failure while drawing ends the run with the error only; checks sent by earlier
            // batches are not reported here.
            finishRun(failureMessage(e, QStringLiteral("print the checks")));
        },
        run_.batches[index].startPosition);
}

QueuePage::~QueuePage() = default;

void QueuePage::finishRun(const QString& error) {
    // An empty string means the run succeeded; the error area is then left as it is.
    if (!error.isEmpty()) error_->setText(error);
    printing_ = false;
    // The run's batches are dropped so none of them outlives the run.
    run_ = PrintRun();
    printAll_->setText(kPrintAll);
    printAll_->setEnabled(!queue_.isEmpty());
}

QWidget* createQueuePage(const RouteRequest&, Navigator&) { return new QueuePage; }

}  // namespace tallivo
