/*
 * Tests a confirmation layer that covers the parent's whole window, blocks clicks behind it while
 * open, and reports the user's answer as confirmed with the reason text or as cancelled. The
 * caller opens and closes it through setOpen, and setOptions and setBodyWidget change its content
 * in place. A static ask blocks in its own event loop and returns the reason, or nothing on
 * cancel. The Window fixture supplies a clickable button behind the layer, and voidOptions
 * supplies the dangerous variant with a reason field.
 */
#include "support/test_env.h"
#include "ui/widgets/confirm_dialog.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tallivo;

namespace {

// A window with something clickable behind the dialog.
struct Window {
    // Waits until the window is exposed, because mouse clicks sent before that may not reach their
    // widgets.
    Window() {
        window.resize(900, 640);
        behind = new QPushButton(QStringLiteral("Behind"), &window);
        behind->setObjectName(QStringLiteral("behind"));
        window.setCentralWidget(behind);
        // Counts clicks that actually reach the window behind, so a test can prove the layer
        // swallowed them.
        QObject::connect(behind, &QPushButton::clicked, [this] { ++behindClicks; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QMainWindow window;
    QPushButton* behind = nullptr;
    int behindClicks = 0;
};

// The fullest option set: a danger style, a reason field, a custom confirm label and two body
// paragraphs.
ConfirmOptions voidOptions() {
    ConfirmOptions o;
    o.title = QStringLiteral("Void check 1042?");
    o.confirmLabel = QStringLiteral("Void");
    o.danger = true;
    o.askReason = true;
    o.body = {QStringLiteral("The check stays in the register with status voided."),
              QStringLiteral("This cannot be undone.")};
    return o;
}

}  // namespace

TEST(ConfirmDialog, ReasonIsEmptiedEachTimeItOpens) {
    Window w;
    // The dialog's parent is the button, yet its geometry equals the whole window (see the
    // dimmed-layer test).
    ConfirmDialog dialog(w.behind, voidOptions());
    QSignalSpy confirmed(&dialog, &ConfirmDialog::confirmed);
    dialog.setOpen(true);
    auto* reason = dialog.findChild<QLineEdit*>(QStringLiteral("confirmReason"));
    ASSERT_TRUE(reason && reason->isVisible());
    EXPECT_EQ(reason->placeholderText(), QStringLiteral("Reason (optional)"));
    QTest::keyClicks(reason, QStringLiteral("printed twice"));
    test::saveScreenshot(&w.window, QStringLiteral("confirm-dialog-danger-reason"));
    // Return in the reason field confirms, and the typed text travels as the signal's first
    // argument.
    QTest::keyClick(reason, Qt::Key_Return);
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toString(), QStringLiteral("printed twice"));
    // The dialog never closes itself; the caller does.
    EXPECT_TRUE(dialog.isVisible());
    dialog.setOpen(false);
    EXPECT_FALSE(dialog.isVisible());

    dialog.setOpen(true);
    // The same line edit object is reused, and opening the dialog empties it, so an earlier reason
    // never leaks into the next question.
    EXPECT_EQ(reason->text(), QString());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 2);
    // With nothing typed, the reason is an empty string rather than a missing argument.
    EXPECT_EQ(confirmed.at(1).at(0).toString(), QString());
}

TEST(ConfirmDialog, EscapeAndCancelReportCancel) {
    Window w;
    ConfirmDialog dialog(w.behind, voidOptions());
    QSignalSpy cancelled(&dialog, &ConfirmDialog::cancelled);
    QSignalSpy confirmed(&dialog, &ConfirmDialog::confirmed);
    dialog.setOpen(true);
    auto* reason = dialog.findChild<QLineEdit*>(QStringLiteral("confirmReason"));
    // Escape cancels whether the focus is in the field or on a button, and clicking Cancel cancels
    // too: three separate cancelled signals.
    QTest::keyClick(reason, Qt::Key_Escape);
    EXPECT_EQ(cancelled.size(), 1);
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("confirmCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    QTest::keyClick(cancel, Qt::Key_Escape);  // Escape with the focus on a button
    EXPECT_EQ(cancelled.size(), 2);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled.size(), 3);
    EXPECT_EQ(confirmed.size(), 0);
}

TEST(ConfirmDialog, TheDimmedLayerSwallowsClicksAndBlocksTheWindowBehind) {
    Window w;
    ConfirmDialog dialog(w.behind, voidOptions());
    QSignalSpy cancelled(&dialog, &ConfirmDialog::cancelled);
    QSignalSpy confirmed(&dialog, &ConfirmDialog::confirmed);
    dialog.setOpen(true);
    EXPECT_EQ(dialog.geometry(), w.window.rect());
    // A click on the dimmed margin at (5, 5), outside the panel, neither cancels nor confirms.
    QTest::mouseClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(w.behind, Qt::LeftButton);
    EXPECT_EQ(cancelled.size() + confirmed.size(), 0);
    EXPECT_EQ(w.behindClicks, 0);
    EXPECT_TRUE(dialog.isVisible());
    dialog.setOpen(false);
    // Once the layer is closed, clicks reach the window again.
    QTest::mouseClick(w.behind, Qt::LeftButton);
    EXPECT_EQ(w.behindClicks, 1);
}

TEST(ConfirmDialog, DefaultsPlainStyleAndNoReasonField) {
    Window w;
    ConfirmOptions o;
    o.title = QStringLiteral("Mark as printed?");
    ConfirmDialog dialog(w.behind, o);
    QSignalSpy confirmed(&dialog, &ConfirmDialog::confirmed);
    dialog.setOpen(true);
    auto* confirm = dialog.findChild<QPushButton*>(QStringLiteral("confirmButton"));
    // Without a confirm label the button reads OK, and without danger its property is false, which
    // a style sheet can key on.
    EXPECT_EQ(confirm->text(), QStringLiteral("OK"));
    EXPECT_FALSE(confirm->property("danger").toBool());
    // The reason field exists even without askReason; it is only hidden.
    EXPECT_FALSE(dialog.findChild<QLineEdit*>(QStringLiteral("confirmReason"))->isVisible());
    test::saveScreenshot(&w.window, QStringLiteral("confirm-dialog-plain"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toString(), QString());

    // The already-found button pointer stays valid, because setOptions restyles the existing
    // button rather than rebuilding it.
    dialog.setOptions(voidOptions());
    EXPECT_TRUE(confirm->property("danger").toBool());
    EXPECT_EQ(confirm->text(), QStringLiteral("Void"));
    // The two paragraphs are shown in order.
    const auto labels = dialog.findChild<QWidget*>(QStringLiteral("confirmBody"))->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.at(1)->text(), QStringLiteral("This cannot be undone."));
}

TEST(ConfirmDialog, ThePanelIsAnnouncedAsAModalDialogNamedByItsTitle) {
    Window w;
    ConfirmDialog dialog(w.behind, voidOptions());
    dialog.setOpen(true);
    // The accessible interface belongs to the inner panel, not to the dimmed layer.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog.findChild<QWidget*>(QStringLiteral("confirmPanel")));
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    EXPECT_TRUE(iface->state().modal);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Void check 1042?"));
}

TEST(ConfirmDialog, AskReturnsTheReasonOnConfirmAndNothingOnEscape) {
    Window w;
    // ask blocks in an event loop of its own, so the answer is scripted from a zero-delay timer
    // that fires inside that loop.
    QTimer::singleShot(0, [&] {
        auto* d = w.window.findChild<ConfirmDialog*>();
        ASSERT_TRUE(d && d->isOpen());
        auto* reason = d->findChild<QLineEdit*>(QStringLiteral("confirmReason"));
        QTest::keyClicks(reason, QStringLiteral("duplicate"));
        // The keypad Enter key confirms just as Return does.
        QTest::keyClick(reason, Qt::Key_Enter);
    });
    const auto answer = ConfirmDialog::ask(w.behind, voidOptions());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringLiteral("duplicate"));

    QTimer::singleShot(0, [&] {
        // The dialog from the first ask may still be a child of the window, so only the open one
        // is answered.
        const auto dialogs = w.window.findChildren<ConfirmDialog*>();
        for (auto* d : dialogs)
            if (d->isOpen()) QTest::keyClick(d->findChild<QPushButton*>(QStringLiteral("confirmCancel")), Qt::Key_Escape);
    });
    EXPECT_FALSE(ConfirmDialog::ask(w.behind, voidOptions()).has_value());
    // The window behind is usable again once ask returns.
    EXPECT_TRUE(w.behind->isEnabled());
}

TEST(ConfirmDialog, ALabelGivenAsExtraBodySurvivesNewOptions) {
    Window w;
    ConfirmDialog dialog(w.behind, voidOptions());
    // The label has no parent until setBodyWidget adopts it.
    auto* note = new QLabel(QStringLiteral("A grey note"));
    note->setObjectName(QStringLiteral("note"));
    dialog.setBodyWidget(note);
    ConfirmOptions other = voidOptions();
    other.body = {QStringLiteral("Another paragraph.")};
    // New options replace the paragraphs but keep the extra body widget in place.
    dialog.setOptions(other);
    ASSERT_EQ(dialog.findChild<QLabel*>(QStringLiteral("note")), note);
    auto* replacement = new QLabel(QStringLiteral("Another note"));
    dialog.setBodyWidget(replacement);  // deletes the first note, which must still be alive
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("note")), nullptr);
    dialog.setOpen(true);
    EXPECT_TRUE(replacement->isVisible());
}
