#pragma once

#include <QWidget>

class QComboBox;

namespace tallivo {

/// "Start at position: 1/2/3" for a sheet of three checks partly used already. Shown only at
/// three per sheet; the choice is an object named "startPosition" for tests.
class StartPositionChoice : public QWidget {
public:
    explicit StartPositionChoice(QWidget* parent = nullptr);
    /// 1 (top), 2 or 3.
    int position() const;
    /// Shows the stored position, and the choice itself only at three per sheet.
    void present(bool threePerPage, int position);
    /// The combo box, for tab orders.
    QComboBox* choice() const { return choice_; }

private:
    QComboBox* choice_;
};

}  // namespace tallivo
