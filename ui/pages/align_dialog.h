#pragma once

#include <optional>

#include "checks/paper_config.h"
#include "ui/widgets/modal_layer.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallivo {

class MessageArea;

/// Paper Config's "Align…": prints the alignment page, takes the two or three measures the user
/// made on it, shows the shifts before and after, and hands the aligned paper over on Save.
/// Object names for tests: "alignDialog", "alignPrintPage", "alignCrossX", "alignCrossY",
/// "alignBaseline", "alignBeforeAfter", "alignError", "alignSave", "alignCancel".
class AlignDialog : public ModalLayer {
    Q_OBJECT
public:
    explicit AlignDialog(QWidget* anyWidgetOfWindow);

    /// Opens with empty measures, against the paper as the screen shows it.
    void open(const PaperConfig& current);
    void close();

Q_SIGNALS:
    /// Save with measures that give new settings: `paper` is the shown paper with its shifts and
    /// MICR margin replaced. The dialog has closed.
    void aligned(const PaperConfig& paper);

protected:
    void escapePressed() override { close(); }

private:
    void recompute();
    void printPage();

    PaperConfig current_;
    std::optional<PaperConfig> result_;
    QLineEdit* crossX_;
    QLineEdit* crossY_;
    QLineEdit* baseline_;
    QLabel* beforeAfter_;
    MessageArea* error_;
    MessageArea* notice_;
    QPushButton* printPage_;
    QPushButton* save_;
    QPushButton* cancel_;
};

}  // namespace tallivo
