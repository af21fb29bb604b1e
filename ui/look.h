#pragma once

#include <QRect>
#include <QString>

#include "ui/style.h"

class QFont;
class QPainter;
class QWidget;

namespace tallivo::style {

/// Gives a widget a look of the application style sheet by name ("emptyPanel", "warning",
/// "fieldLabel", "body", "problem", "dismiss", "cardTitle"); makePrimary, makeMuted and the
/// other makeX functions are the common ones.
void makeLook(QWidget* widget, const char* look);

/// The one style sheet of the application: fields, the looks above, cards, message areas,
/// badges, tables, the sidebar, the modal panels. Only states that change while a screen is
/// shown (a red balance, an old backup date) are styled on the widget itself.
QString applicationStyleSheet();
/// The part of applicationStyleSheet() that only the loan screens use: the notes of "How this
/// will be applied" ("noteInfo", "noteWarning"), the result box of a recorded payment
/// ("resultBox", "resultTitle") and a figure card outlined in blue (property outlined).
QString loanScreensStyleSheet();
/// Sets applicationStyleSheet() on the application, once; every shared widget calls it, so a
/// window built without the main window (a test) looks the same.
void useApplicationStyle();

/// Draws a badge the way Badge looks, inside a table cell: its left edge at `left`, centred on
/// `centerY`, in a small bold cut of `base`. Returns the rectangle it took.
QRect paintBadge(QPainter* painter, int left, int centerY, const QString& text, ToneKind tone,
                 const QFont& base);

}  // namespace tallivo::style
