/*
 * Builds the printer alignment dialog: a button that prints the alignment page, three measure
 * fields, a before-and-after readout, and Save and Cancel. open stores the paper being shown,
 * clears the fields and messages, and calls recompute, which also runs on every user edit.
 * recompute parses the measures, passes them with the stored paper to alignedPaper, shows the
 * current and new values, and keeps the new paper in result_. Save does something only while
 * result_ holds a value: it copies the paper, closes the layer, then emits aligned.
 */
#include "ui/pages/align_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "checks/alignment.h"
#include "core/platform/errors.h"
#include "ui/page.h"
#include "ui/style.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

namespace {

// The label doubles as the accessible name, so a screen reader announces the same words that the
// FormField shows above the field.
QLineEdit* measureField(const char* name, const QString& label, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QLatin1String(name));
    f->setAccessibleName(label);
    f->setPlaceholderText(QStringLiteral("inches, e.g. 1.06"));
    f->setMaximumWidth(160);
    return f;
}

// A typed measure: empty gives nothing, a number its value, anything else NaN (refused below).
std::optional<double> measure(const QLineEdit* f) {
    // The C locale makes the decimal point a dot whatever the system locale is. " 1.06 " gives
    // 1.06 and an empty field gives nullopt. "1,06", "abc" and an infinite value all give NaN.
    const QString t = f->text().trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : std::nan("");
}

// Always three decimals, so 1.06 reads "1.060 in".
QString inches(double v) { return QString::number(v, 'f', 3) + QStringLiteral(" in"); }

}  // namespace

AlignDialog::AlignDialog(QWidget* anyWidgetOfWindow)
    : ModalLayer(anyWidgetOfWindow, QStringLiteral("alignDialog"),
                 QStringLiteral("Align the printer")) {
    QVBoxLayout* v = panelLayout();
    auto* title = new QLabel(QStringLiteral("Align the printer"), panel());
    style::makeSectionTitle(title);
    v->addWidget(title);

    auto* step1 = new QLabel(QStringLiteral("1. Print the alignment page on plain paper, at "
                                            "actual size."),
                             panel());
    step1->setWordWrap(true);
    v->addWidget(step1);
    printPage_ = new QPushButton(QStringLiteral("Print alignment page"), panel());
    printPage_->setObjectName(QStringLiteral("alignPrintPage"));
    style::makeSecondary(printPage_);
    auto* printRow = new QHBoxLayout;
    printRow->addWidget(printPage_);
    printRow->addStretch(1);
    v->addLayout(printRow);

    auto* step2 = new QLabel(
        QStringLiteral("2. Measure from the paper's left and top edges to the centre of cross A. "
                       "To set the MICR line too, hold the page over a blank check and measure "
                       "from the check's bottom edge up to the MICR baseline line."),
        panel());
    step2->setWordWrap(true);
    v->addWidget(step2);
    crossX_ = measureField("alignCrossX", QStringLiteral("Cross A from the left edge"), panel());
    crossY_ = measureField("alignCrossY", QStringLiteral("Cross A from the top edge"), panel());
    baseline_ = measureField("alignBaseline",
                             QStringLiteral("MICR baseline above the check's edge (optional)"),
                             panel());
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addWidget(new FormField(QStringLiteral("Cross A from the left edge"), crossX_, panel()));
    fields->addWidget(new FormField(QStringLiteral("Cross A from the top edge"), crossY_, panel()));
    fields->addWidget(new FormField(
        QStringLiteral("MICR baseline above the check's edge (optional)"), baseline_, panel()));
    v->addLayout(fields);

    beforeAfter_ = new QLabel(panel());
    beforeAfter_->setObjectName(QStringLiteral("alignBeforeAfter"));
    beforeAfter_->setTextFormat(Qt::PlainText);
    beforeAfter_->setWordWrap(true);
    v->addWidget(beforeAfter_);

    error_ = new MessageArea(MessageArea::Kind::Error, panel());
    error_->setObjectName(QStringLiteral("alignError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, panel());
    notice_->setObjectName(QStringLiteral("alignNotice"));
    MessageArea::pair(error_, notice_);

    save_ = new QPushButton(QStringLiteral("Save"), panel());
    save_->setObjectName(QStringLiteral("alignSave"));
    style::makePrimary(save_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), panel());
    cancel_->setObjectName(QStringLiteral("alignCancel"));
    style::makeSecondary(cancel_);
    v->addLayout(actionRow({save_, cancel_}, {error_, notice_}));

    // textEdited fires only on user typing, not on the clear() in open, which is why open calls
    // recompute itself.
    for (QLineEdit* f : {crossX_, crossY_, baseline_})
        connect(f, &QLineEdit::textEdited, this, [this] { recompute(); });
    // Enter in a measure saves when the measures give new settings.
    for (QLineEdit* f : {crossX_, crossY_, baseline_})
        connect(f, &QLineEdit::returnPressed, save_, &QPushButton::click);
    connect(printPage_, &QPushButton::clicked, this, [this] { printPage(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });
    // The paper is copied out before close, and the signal is emitted after it, so listeners see
    // the dialog already closed.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!result_) return;
        const PaperConfig paper = *result_;
        close();
        Q_EMIT aligned(paper);
    });
    // Tab order follows the printed steps: print, measure, then save or cancel.
    setTabOrder(printPage_, crossX_);
    setTabOrder(crossX_, crossY_);
    setTabOrder(crossY_, baseline_);
    setTabOrder(baseline_, save_);
    setTabOrder(save_, cancel_);
}

void AlignDialog::open(const PaperConfig& current) {
    // current_ is the baseline for both the readout and alignedPaper until the next open.
    current_ = current;
    for (QLineEdit* f : {crossX_, crossY_, baseline_}) f->clear();
    error_->clear();
    notice_->clear();
    // With empty fields this shows the current values unchanged and disables Save.
    recompute();
    setLayerOpen(true, printPage_);
}

void AlignDialog::close() { setLayerOpen(false); }

void AlignDialog::printPage() {
    QString notice;
    // tryAction puts any failure into error_ under the given phrase. The notice and the focus move
    // to the first measure happen only on success.
    if (tryAction(error_, QStringLiteral("print the alignment page"),
                  [&] { notice = printAlignmentPage(current_); })) {
        notice_->setText(notice);
        crossX_->setFocus(Qt::OtherFocusReason);
    }
}

void AlignDialog::recompute() {
    // Resetting first means every early return below leaves Save with nothing to hand over.
    result_.reset();
    error_->clear();
    const std::optional<double> x = measure(crossX_), y = measure(crossY_),
                                b = measure(baseline_);
    QString text = QStringLiteral("Horizontal shift: %1\nVertical shift: %2\nMICR bottom margin: %3");
    const auto same = [](double v) { return inches(v); };
    // Both cross measures are needed, and the baseline alone is not enough. Until both are typed,
    // even a malformed baseline raises no error, because error_ was just cleared.
    if (!x || !y) {
        beforeAfter_->setText(text.arg(same(current_.offsetX), same(current_.offsetY),
                                       same(current_.micrBottomMargin)) +
                              QStringLiteral("\nType both measures of cross A to see the new "
                                             "settings."));
        save_->setEnabled(false);
        return;
    }
    // A blank baseline (nullopt) is allowed, but a typed baseline that does not parse is refused
    // like a bad cross measure.
    if (std::isnan(*x) || std::isnan(*y) || (b && std::isnan(*b))) {
        error_->setText(QStringLiteral("Type each measure in inches as a number, like 1.06."));
        save_->setEnabled(false);
        return;
    }
    AlignmentMeasures m;
    m.crossX = *x;
    m.crossY = *y;
    // micrBaseline stays optional; nullopt goes through when the user skipped the MICR step.
    m.micrBaseline = b;
    PaperConfig out;
    // alignedPaper may throw; its message lands in error_ and Save stays off.
    if (!tryAction(error_, QStringLiteral("work out the alignment"),
                   [&] { out = alignedPaper(current_, m); })) {
        save_->setEnabled(false);
        return;
    }
    const QString arrow = QStringLiteral(" \u2192 ");
    // Each line reads like "Horizontal shift: 0.000 in → 0.030 in", old value first.
    beforeAfter_->setText(text.arg(inches(current_.offsetX) + arrow + inches(out.offsetX),
                                   inches(current_.offsetY) + arrow + inches(out.offsetY),
                                   inches(current_.micrBottomMargin) + arrow +
                                       inches(out.micrBottomMargin)));
    result_ = out;
    save_->setEnabled(true);
}

}  // namespace tallivo
