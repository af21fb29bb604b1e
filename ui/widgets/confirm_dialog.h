#pragma once

#include <QStringList>
#include <optional>

#include "ui/widgets/modal_layer.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallivo {

/// What a confirmation asks.
struct ConfirmOptions {
    QString title;           ///< heading
    QString confirmLabel;    ///< label of the confirm button; "OK" when empty
    bool danger = false;     ///< red confirm button (deleting, voiding, replacing data)
    bool askReason = false;  ///< one-line field "Reason (optional)" under the body
    QStringList body;        ///< paragraphs, in order
};

/// The modal confirmation every screen uses. On the window's modal layer (ModalLayer: a
/// half-transparent black layer over the whole window, clicks on it do nothing) it centres a
/// white panel with the title, the body, the optional reason field and the buttons "Cancel" and
/// the confirm button.
///
/// Two ways to use it:
///
///  * Blocking, for most screens:
///        if (auto reason = ConfirmDialog::ask(this, {.title = "Void check?", .confirmLabel =
///        "Void",
///                                                   .danger = true, .askReason = true}))
///            voidEntry(id, *reason);        // *reason is "" when nothing was typed
///    ask() returns the reason on confirm (empty text without a reason field) and nullopt on
///    Cancel or Escape. It closes the dialog itself before returning.
///
///  * Non-blocking, when the caller owns the open state: create a ConfirmDialog on any widget of
///    the window, setOptions(), setOpen(true), and listen to confirmed(reason) / cancelled().
///    The dialog never closes itself; the caller calls setOpen(false).
///
/// Each opening empties the reason field. "Cancel" and Escape report cancelled(); the confirm
/// button and Enter in the reason field report confirmed() with the current reason text.
/// While open, the rest of the window takes no input. The panel is announced to assistive
/// technology as a modal dialog named by the title.
///
/// Object names for tests: "confirmDialog" (the layer), "confirmPanel", "confirmTitle",
/// "confirmBody", "confirmReason", "confirmCancel", "confirmButton".
class ConfirmDialog : public ModalLayer {
    Q_OBJECT
public:
    /// Attaches to the window of `anyWidgetOfWindow`; starts closed.
    explicit ConfirmDialog(QWidget* anyWidgetOfWindow, const ConfirmOptions& options = {});
    ~ConfirmDialog() override;

    void setOptions(const ConfirmOptions& options);
    const ConfirmOptions& options() const { return options_; }
    /// Extra content under the paragraphs (the dialog takes ownership); nullptr removes it.
    void setBodyWidget(QWidget* widget);

    void setOpen(bool open);
    QString reason() const;

    /// Opens a dialog over `parent`'s window and waits for the answer; see the class comment.
    static std::optional<QString> ask(QWidget* parent, const ConfirmOptions& options);

Q_SIGNALS:
    void confirmed(const QString& reason);
    void cancelled();

protected:
    void escapePressed() override { Q_EMIT cancelled(); }

private:
    void applyOptions();

    ConfirmOptions options_;
    QLabel* title_ = nullptr;
    QWidget* bodyBox_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QWidget* bodyWidget_ = nullptr;
    QLineEdit* reason_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace tallivo
