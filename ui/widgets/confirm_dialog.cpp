/*
 * Shows a confirmation panel on the window's modal layer and reports the answer as signals, or as
 * a return value through the blocking ask(). The constructor builds the title, body box, reason
 * field and buttons once. applyOptions() then rewrites their text, paragraphs, visibility and
 * button style from options_, and it runs again on each setOptions(). setOpen() clears the reason
 * on each fresh opening and hands ModalLayer the widget that should get focus.
 */
#include "ui/widgets/confirm_dialog.h"

#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"

namespace tallivo {

ConfirmDialog::ConfirmDialog(QWidget* anyWidgetOfWindow, const ConfirmOptions& options)
    : ModalLayer(anyWidgetOfWindow, QStringLiteral("confirmDialog"),
                 QStringLiteral("confirmPanel")),
      options_(options) {
    QFrame* box = panel();
    box->setMinimumWidth(360);
    box->setMaximumWidth(480);

    QVBoxLayout* layout = panelLayout();
    layout->setSpacing(12);

    title_ = new QLabel(box);
    title_->setObjectName(QStringLiteral("confirmTitle"));
    title_->setWordWrap(true);
    layout->addWidget(title_);

    bodyBox_ = new QWidget(box);
    bodyBox_->setObjectName(QStringLiteral("confirmBody"));
    bodyLayout_ = new QVBoxLayout(bodyBox_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(8);
    layout->addWidget(bodyBox_);

    reason_ = new QLineEdit(box);
    reason_->setObjectName(QStringLiteral("confirmReason"));
    reason_->setPlaceholderText(QStringLiteral("Reason (optional)"));
    reason_->setAccessibleName(QStringLiteral("Reason (optional)"));
    layout->addWidget(reason_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), box);
    cancel_->setObjectName(QStringLiteral("confirmCancel"));
    cancel_->setAutoDefault(false);
    style::makeSecondary(cancel_);
    confirm_ = new QPushButton(box);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, [this] { Q_EMIT cancelled(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { Q_EMIT confirmed(reason()); });
    // Enter in the reason field confirms only while the dialog is open, so a stray returnPressed
    // on a closed dialog reports nothing.
    connect(reason_, &QLineEdit::returnPressed, this, [this] {
        if (isOpen()) Q_EMIT confirmed(reason());
    });

    applyOptions();
}

ConfirmDialog::~ConfirmDialog() = default;

void ConfirmDialog::setOptions(const ConfirmOptions& options) {
    options_ = options;
    applyOptions();
}

void ConfirmDialog::applyOptions() {
    title_->setText(options_.title);
    panel()->setAccessibleName(options_.title);
    panel()->setAccessibleDescription(options_.body.join(QLatin1Char('\n')));

    // Paragraph labels are rebuilt; a caller's extra body widget stays last.
    for (QLabel* old : bodyBox_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old == bodyWidget_) continue;
        bodyLayout_->removeWidget(old);
        delete old;
    }
    // Paragraphs are inserted from index 0 upward, which keeps them above an existing bodyWidget_;
    // with three paragraphs they take slots 0 to 2 and the widget stays fourth.
    int index = 0;
    for (const QString& paragraph : options_.body) {
        auto* label = new QLabel(paragraph, bodyBox_);
        label->setWordWrap(true);
        // Plain text, so markup characters in a paragraph are shown as typed.
        label->setTextFormat(Qt::PlainText);
        style::makeLook(label, "body");
        bodyLayout_->insertWidget(index++, label);
    }
    // With no paragraphs and no extra widget, the empty box is hidden so it adds no gap between
    // the title and the buttons.
    bodyBox_->setVisible(!options_.body.isEmpty() || bodyWidget_);

    reason_->setVisible(options_.askReason);
    confirm_->setText(options_.confirmLabel.isEmpty() ? QStringLiteral("OK")
                                                      : options_.confirmLabel);
    confirm_->setProperty("danger", options_.danger);
    if (options_.danger)
        style::makeDanger(confirm_, true);
    else
        style::makePrimary(confirm_);
}

void ConfirmDialog::setBodyWidget(QWidget* widget) {
    // The old widget is deleted because the dialog owns it; passing the same pointer again would
    // delete it before re-adding it.
    if (bodyWidget_) {
        bodyLayout_->removeWidget(bodyWidget_);
        delete bodyWidget_;
    }
    bodyWidget_ = widget;
    if (widget) {
        widget->setParent(bodyBox_);
        bodyLayout_->addWidget(widget);
    }
    bodyBox_->setVisible(!options_.body.isEmpty() || bodyWidget_);
}

// Without a reason field the answer is always empty, even if text was left in the hidden field.
QString ConfirmDialog::reason() const { return options_.askReason ? reason_->text() : QString(); }

void ConfirmDialog::setOpen(bool open) {
    // Each opening starts with an empty reason.
    if (open && !isOpen()) reason_->clear();
    // Focus goes to the reason field when it is shown, otherwise to Cancel rather than the confirm
    // button.
    setLayerOpen(open, options_.askReason ? static_cast<QWidget*>(reason_) : cancel_);
}

std::optional<QString> ConfirmDialog::ask(QWidget* parent, const ConfirmOptions& options) {
    // QPointer, because the window may destroy the dialog while the loop runs; it then reads null
    // and cleanup is skipped.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, options);
    std::optional<QString> result;
    QEventLoop loop;
    connect(dialog, &ConfirmDialog::confirmed, &loop, [&](const QString& reason) {
        result = reason;
        loop.quit();
    });
    connect(dialog, &ConfirmDialog::cancelled, &loop, [&] {
        result.reset();
        loop.quit();
    });
    // If the dialog is destroyed, the loop still ends and ask() returns nullopt.
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->setOpen(true);
    loop.exec(QEventLoop::DialogExec);
    // The dialog is closed here because it never closes itself on confirmed or cancelled.
    if (dialog) {
        dialog->setOpen(false);
        dialog->deleteLater();
    }
    return result;
}

}  // namespace tallivo
