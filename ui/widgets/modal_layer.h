#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace tallivo {

/// The frame every modal panel of the window is built in (ConfirmDialog, the update offer): a
/// half-transparent black layer over the whole window that takes every click and key, and a
/// white panel centred on it that assistive technology sees as a modal dialog. While open, the
/// rest of the window takes no input. Escape calls escapePressed(); Enter on a focused button
/// presses it, as in any dialog of the platform. Without a window to cover, the layer is a
/// frameless window of its own around the panel.
///
/// The layer covers the window `anyWidgetOfWindow` stands in when the layer opens, not the one
/// it stood in when the layer was made: a screen builds its dialogs before the shell puts the
/// screen in the window. While open, the sidebar and the menu bar are blocked like the rest;
/// on closing, the focus goes back to where it was (or, if that is gone, to the screen's first
/// field), never to the sidebar.
class ModalLayer : public QWidget {
    Q_OBJECT
public:
    ModalLayer(QWidget* anyWidgetOfWindow, const QString& objectName, const QString& panelName);
    ~ModalLayer() override;

    bool isOpen() const { return open_; }
    /// The white panel; its layout is panelLayout().
    QFrame* panel() const { return panel_; }
    QVBoxLayout* panelLayout() const { return panelLayout_; }

protected:
    /// Shows the layer over the window and gives `focus` the keyboard, or hides it and gives the
    /// window its input back. Opening an open layer raises it.
    void setLayerOpen(bool open, QWidget* focus = nullptr);
    /// Escape while open.
    virtual void escapePressed() {}

    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cover();
    void blockRestOfWindow(bool block);
    /// Moves the layer onto the window its host stands in now.
    void followHost();
    void restoreFocus();

    QPointer<QWidget> host_;
    QPointer<QWidget> focusBefore_;
    bool open_ = false;
    QFrame* panel_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    QList<QPointer<QWidget>> disabled_;
};

}  // namespace tallivo
