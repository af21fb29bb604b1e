// The shared widgets every screen builds on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include "support/test_env.h"
#include "ui/style.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/card.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/masked_field.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {
namespace {

// The area's visibility follows its text: hidden while empty, shown once text is set, and hidden
// again by clear, which also empties the text.
TEST(MessageAreaTest, ShowsWhileItHasTextAndHidesWhenCleared) {
    QWidget host;
    auto* lay = new QVBoxLayout(&host);
    auto* area = new MessageArea(MessageArea::Kind::Error, &host);
    lay->addWidget(area);
    host.show();
    // Showing the host does not show the area while it has no text.
    EXPECT_FALSE(area->isVisible());
    area->setText(QStringLiteral("Name is required"));
    EXPECT_TRUE(area->isVisible());
    EXPECT_EQ(area->text(), QStringLiteral("Name is required"));
    area->clear();
    EXPECT_FALSE(area->isVisible());
    EXPECT_EQ(area->text(), QString());
}

// setHtml decodes the markup when the text is read back: "<br>" becomes a newline and entities
// become their characters. The dismiss button emits dismissed once and hides the area.
TEST(MessageAreaTest, RichTextReadsBackAsPlainTextAndDismissHides) {
    QWidget host;
    auto* lay = new QVBoxLayout(&host);
    auto* area = new MessageArea(MessageArea::Kind::Notice, &host);
    lay->addWidget(area);
    area->setDismissible(true);
    host.show();
    area->setHtml(QStringLiteral("<b>Saved</b><br>&quot;A&quot; &amp; B"));
    EXPECT_EQ(area->text(), QStringLiteral("Saved\n\"A\" & B"));
    QSignalSpy dismissed(area, &MessageArea::dismissed);
    auto* x = area->findChild<QPushButton*>(QStringLiteral("noticeAreaDismiss"));
    ASSERT_NE(x, nullptr);
    QTest::mouseClick(x, Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(area->isVisible());
}

TEST(MessageAreaTest, ThreeKindsLookDifferent) {
    QWidget host;
    // A white page behind the widgets; a style sheet here would override the application's.
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    host.setAutoFillBackground(true);
    auto* lay = new QVBoxLayout(&host);
    // Error, notice and warning areas sit stacked on the white page, together with an alert card
    // and one badge per status for the screenshot.
    const struct {
        MessageArea::Kind kind;
        const char* text;
    } kinds[] = {
        {MessageArea::Kind::Error, "Routing number must be 9 digits and pass the ABA checksum"},
        {MessageArea::Kind::Notice, "Saved."},
        {MessageArea::Kind::Warning, "You have not backed up your data in the last 30 days."}};
    QList<MessageArea*> areas;
    for (const auto& k : kinds) {
        auto* a = new MessageArea(k.kind, &host);
        a->setText(QString::fromUtf8(k.text));
        lay->addWidget(a);
        areas << a;
    }
    auto* card = new FigureCard(QStringLiteral("Past due"), &host);
    card->setFigure(QStringLiteral("$1,234.56"));
    card->setSmallText(QStringLiteral("2 loans"));
    card->setAlert(true);
    lay->addWidget(card);
    auto* badges = new QHBoxLayout;
    for (const char* s : {"pending", "queued", "printed", "cleared", "voided"})
        badges->addWidget(Badge::forStatus(QString::fromLatin1(s), &host));
    badges->addStretch(1);
    lay->addLayout(badges);
    host.resize(560, 360);
    host.show();
    QApplication::processEvents();
    const QImage img = host.grab().toImage();
    // Every sample comes from one grab of the host, taken 4 pixels in from a widget's left edge at
    // half its height and mapped into host coordinates.
    auto centreColour = [&](QWidget* w) {
        return img.pixelColor(w->mapTo(&host, QPoint(4, w->height() / 2)));
    };
    EXPECT_NE(centreColour(areas[0]), centreColour(areas[1]));
    EXPECT_NE(centreColour(areas[1]), centreColour(areas[2]));
    // The error area's background must be exactly the style's danger background colour.
    EXPECT_EQ(centreColour(areas[0]), style::color::dangerBg);
    test::saveScreenshot(&host, QStringLiteral("widgets-messages-cards-badges"));
}

// forStatus turns a status word into a capitalised label and picks the tone for that status.
TEST(BadgeTest, StatusWordsGetCapitalAndTheirColour) {
    const struct {
        const char* status;
        const char* word;
        style::ToneKind tone;
    } cases[] = {{"pending", "Pending", style::ToneKind::Yellow},
                 {"queued", "Queued", style::ToneKind::Purple},
                 {"printed", "Printed", style::ToneKind::Green},
                 {"cleared", "Cleared", style::ToneKind::Blue},
                 {"voided", "Voided", style::ToneKind::Red}};
    for (const auto& c : cases) {
        // Made without a parent, the badge is owned here and deleted when the unique_ptr goes.
        std::unique_ptr<Badge> b(Badge::forStatus(QString::fromLatin1(c.status)));
        EXPECT_EQ(b->text(), QString::fromLatin1(c.word));
        EXPECT_EQ(b->tone(), c.tone);
    }
}

TEST(FigureCardTest, AlertDrawsARedRing) {
    FigureCard card(QStringLiteral("Balance"));
    card.setFigure(QStringLiteral("$-25.00"));
    card.resize(200, 100);
    card.show();
    // Pixel (0, 50) lies on the left edge at mid height, where the alert ring is drawn.
    const QColor calm = card.grab().toImage().pixelColor(0, 50);
    card.setAlert(true);
    const QColor ring = card.grab().toImage().pixelColor(0, 50);
    EXPECT_NE(calm, ring);
    // The ring must be clearly red: a red channel above 180 and a green channel below 100.
    EXPECT_GT(ring.red(), 180);
    EXPECT_LT(ring.green(), 100);
    // The accessible name joins the title and the figure with ": ".
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Balance: $-25.00"));
}

TEST(FigureCardTest, AFooterStandsUnderTheFigureAndTheNeededWidthHoldsTheFigure) {
    FigureCard card(QStringLiteral("Loans receivable"));
    card.setFigure(QStringLiteral("$1,234,567.89"));
    auto* link = new QPushButton(QStringLiteral("3 payments due within 7 days"));
    // The footer widget becomes the card's child and is laid out below the figure.
    card.addFooter(link);
    card.resize(card.sizeHint());
    card.show();
    QApplication::processEvents();
    auto* figure = card.findChild<QLabel*>(QStringLiteral("figureValue"));
    EXPECT_EQ(link->parentWidget(), &card);
    EXPECT_GE(link->geometry().top(), figure->geometry().bottom());
    // The width the card needs covers the figure's text advance plus at least 32 pixels.
    EXPECT_GE(card.neededWidth(), figure->fontMetrics().horizontalAdvance(figure->text()) + 32);

    // A shrinkable figure lets a grid make the card narrower than its figure.
    EXPECT_GT(figure->minimumSizeHint().width(), 1);
    card.setFigureShrinkable(true);
    // Once the figure can shrink, the card's minimum width is no more than the footer's minimum
    // plus 40.
    EXPECT_LE(card.minimumSizeHint().width(), link->minimumSizeHint().width() + 40);
}

TEST(FigureRowsTest, LinesOfLabelAndFigureWithNegativeFiguresInRed) {
    FigureRows rows;
    // The label holds something that looks like markup, to show it is displayed as typed.
    rows.addRow(QStringLiteral("Operating <b>"), QStringLiteral("$1,350.00"));
    const FigureRows::Row overdrawn =
        rows.addRow(QStringLiteral("Household"), QStringLiteral("$-25.00"), /*negative=*/true);
    rows.resize(400, 80);
    rows.show();
    QApplication::processEvents();
    ASSERT_EQ(rows.count(), 2);
    // Plain text unless told otherwise: a name that looks like markup is shown as typed.
    EXPECT_EQ(rows.row(0).label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(rows.row(0).figure->property("negative").toBool());
    // The negative flag is kept as a widget property, and it also turns the figure's style sheet
    // to the danger colour.
    EXPECT_TRUE(overdrawn.figure->property("negative").toBool());
    EXPECT_TRUE(overdrawn.figure->styleSheet().contains(style::css(style::color::danger)));
    EXPECT_EQ(overdrawn.figure->font().family(), style::monospaceFont().family());
    // Figures stand at the right edge, one under the other.
    EXPECT_EQ(rows.row(0).figure->geometry().right(), overdrawn.figure->geometry().right());
    EXPECT_GT(overdrawn.figure->geometry().left(), overdrawn.label->geometry().left());

    // clear removes the rows and deletes their labels, not just hides them.
    rows.clear();
    EXPECT_EQ(rows.count(), 0);
    EXPECT_TRUE(rows.findChildren<QLabel*>().isEmpty());
}

// The empty text shows only while the model has no rows, and with fit-to-rows set the size hint
// grows as rows are added.
TEST(DataTableTest, EmptyTextShowsOnlyWithoutRowsAndTheTableGrowsWithItsRows) {
    QStandardItemModel model(0, 2);
    DataTable table;
    table.setModel(&model);
    table.setEmptyText(QStringLiteral("No accounts yet"));
    table.setFitToRows(true);
    table.resize(400, 200);
    table.show();
    EXPECT_TRUE(table.showsEmptyText());
    test::saveScreenshot(&table, QStringLiteral("widgets-table-empty"));
    const int emptyHeight = table.sizeHint().height();

    for (int r = 0; r < 3; ++r) {
        auto* a = new QStandardItem(QStringLiteral("row %1").arg(r));
        auto* b = new QStandardItem;
        // Only the second row is dimmed, and the role is set on both of its cells.
        a->setData(r == 1, DimmedRowRole);
        b->setData(r == 1, DimmedRowRole);
        model.appendRow({a, b});
    }
    EXPECT_FALSE(table.showsEmptyText());
    EXPECT_GT(table.sizeHint().height(), emptyHeight);
}

// Amounts are read as whole cents: "1,234.56" gives 123456 and "12." gives 1200. Commas, a "$" and
// surrounding spaces are accepted, while negative amounts, empty text and a third decimal give no
// value.
TEST(MoneyFieldTest, ReadsTheAppsAmountTexts) {
    const struct {
        const char* text;
        std::optional<Cents> cents;
    } cases[] = {{"1,234.56", 123456}, {" $1234.56 ", 123456}, {"12.", 1200},          {"0", 0},
                 {"-5", std::nullopt}, {"", std::nullopt},     {"1.005", std::nullopt}};
    MoneyField f;
    for (const auto& c : cases) {
        f.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(f.cents(), c.cents) << c.text;
    }
}

TEST(MoneyFieldTest, ShowsStoredAmountsWithOrWithoutCommas) {
    MoneyField f;
    f.setCents(123456);
    // Without the second argument, amounts are shown with no commas; passing true adds them, and
    // zero shows as "0.00".
    EXPECT_EQ(f.text(), QStringLiteral("1234.56"));
    f.setCents(123456, true);
    EXPECT_EQ(f.text(), QStringLiteral("1,234.56"));
    f.setCents(0);
    EXPECT_EQ(f.text(), QStringLiteral("0.00"));
}

// Only a real date written as YYYY-MM-DD with two-digit month and day gives an ISO date, after
// trimming spaces: 2024-02-29 passes and 2025-02-29 does not. Empty text is acceptable but gives
// no date.
TEST(DateFieldTest, GivesIsoDatesOnlyForRealDates) {
    const struct {
        const char* text;
        const char* iso;
        bool acceptable;
    } cases[] = {{"2025-03-09", "2025-03-09", true},
                 {" 2024-02-29 ", "2024-02-29", true},
                 {"2025-02-29", "", false},
                 {"03/09/2025", "", false},
                 {"", "", true},
                 {"2025-3-9", "", false}};
    DateField f;
    for (const auto& c : cases) {
        f.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(f.isoDate(), QString::fromLatin1(c.iso)) << c.text;
        EXPECT_EQ(f.isAcceptable(), c.acceptable) << c.text;
    }
}

TEST(DateFieldTest, SignalsOnlyWhenTheValidDateChanges) {
    DateField f;
    QSignalSpy spy(&f, &DateField::dateChanged);
    f.setIsoDate(QStringLiteral("2025-03-09"));
    f.setText(QStringLiteral("2025-03-09 "));
    f.setText(QStringLiteral("2025-03-0"));
    // Two signals are expected: one when the date is first set, none for the same date with a
    // trailing space, and one with an empty string once the text is no longer a valid date.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("2025-03-09"));
    EXPECT_EQ(spy[1][0].toString(), QString());
}

TEST(MaskedFieldTest, HidesTextAndRefusesPaste) {
    QWidget w;
    auto* lay = new QVBoxLayout(&w);
    auto* f = new MaskedField(&w);
    lay->addWidget(f);
    w.show();
    w.activateWindow();
    // The window must be active so that the key presses reach the focused field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    f->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("123456789"));
    // Both the Ctrl+V and the Shift+Insert paste are refused, while typing still works.
    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(f->text(), QString());
    QTest::keyClicks(f, QStringLiteral("12-34"));
    EXPECT_EQ(f->text(), QStringLiteral("12-34"));
    EXPECT_EQ(f->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->contextMenuPolicy(), Qt::NoContextMenu);
    // The same paste into a plain field works, so the refusal above is the field's doing.
    QLineEdit plain;
    lay->addWidget(&plain);
    plain.setFocus();
    QTest::keyClick(&plain, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(plain.text(), QStringLiteral("123456789"));
    lay->removeWidget(&plain);
    plain.setParent(nullptr);
}

}  // namespace
}  // namespace tallivo
