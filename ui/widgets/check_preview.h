#pragma once

#include "checks/check_renderer.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

class QLineEdit;

namespace tallivo {

class ContactPicker;
class DateField;
class MoneyField;

/// The on-screen check of the Write Check screen: a box in the check's 8.5 : 3.5 proportions laid
/// out like the printed check, with the date, payee, amount and memo typed straight onto it and
/// the holder and bank blocks, number, words line, signature and MICR line drawn from a CheckData.
///
/// The four fields belong to the preview; the screen reads them and hands back a fresh CheckData
/// on every change. Object names: "checkDate", "checkPayee", "checkAmount", "checkMemo".
class CheckPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidthIn = 8.5;
    static constexpr double kHeightIn = 3.5;
    static constexpr int kTrailingStars = 60;

    explicit CheckPreview(QWidget* parent = nullptr);

    /// Draws the check from this record (account blocks, number, amount in words, MICR line).
    /// The fields keep what was typed: the record's date, payee and memo are not written back.
    void setCheck(const CheckData& data);
    const CheckData& check() const { return data_; }

    /// "blue", "green" or "none"; anything else draws as "none".
    void setBackground(const QString& name);
    QString background() const { return background_; }

    DateField* dateField() const { return date_; }
    ContactPicker* payeeField() const { return payee_; }
    MoneyField* amountField() const { return amount_; }
    QLineEdit* memoField() const { return memo_; }

    // What is drawn, for tests and assistive technology.
    QString numberText() const;
    QString wordsText() const { return wordsLine(data_.amountCents); }
    QString micrText() const;
    QString amountFigureText() const;

    /// The words line: amountInWords, a space and 60 asterisks; empty for 0, a negative amount
    /// or one above 99,999,999,999 cents.
    static QString wordsLine(Cents cents);
    /// The background waves as polylines in the check's own inches (8.5 x 3.5, y downwards):
    /// 26 base lines, two waves each, sampled every 0.02 in and broken where a sample leaves the
    /// band from y 0.1 to 2.85.
    static const QList<QPolygonF>& wavePolylines();
    /// The band whose outline is drawn over the waves, in inches.
    static QRectF bandRect() { return QRectF(0.1, 0.1, 8.3, 2.75); }
    /// Fill, wave and border colours of a background name; {} colours (invalid) for "none".
    struct Palette {
        QColor fill, wave, border;
    };
    static Palette palette(const QString& background);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double scale() const { return width() / kWidthIn; }
    QRect box(double x, double y, double w, double h) const;
    QFont font(double points, bool bold = false) const;
    void placeFields();
    void renderBackground();

    CheckData data_;
    QString background_ = QStringLiteral("blue");
    QImage signature_;
    QString signatureUrl_;
    QPixmap backgroundCache_;
    QString micrFamily_;  ///< the E-13B font's family, or empty for the monospace fallback

    DateField* date_;
    ContactPicker* payee_;
    MoneyField* amount_;
    QLineEdit* memo_;
};

}  // namespace tallivo
