#include "ui/pages/paper_config_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "core/banking/micr.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "ui/error_guard.h"
#include "ui/pages/align_dialog.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

// ---------------------------------------------------------------------------------------------

NumberField::NumberField(double step, QWidget* parent) : QLineEdit(parent), step_(step) {
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(this, &QLineEdit::textEdited, this, [this] { Q_EMIT valueEdited(value()); });
}

double NumberField::read(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // "nan" and "inf" parse, but a setting must stay a plain number the JSON can hold.
    return ok && std::isfinite(v) ? v : 0.0;
}

void NumberField::setValue(double v) { setText(QLocale::c().toString(v, 'g', 12)); }

void NumberField::stepBy(int steps) {
    // Round to the step's own precision so 0.1 + 0.01 + ... never shows 0.11000000000000001.
    const double raw = value() + steps * step_;
    const double scaled = std::round(raw / step_) * step_;
    setValue(std::round(scaled * 1e6) / 1e6);
    Q_EMIT valueEdited(value());
}

void NumberField::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up) {
        stepBy(1);
        return;
    }
    if (e->key() == Qt::Key_Down) {
        stepBy(-1);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------

namespace {

QComboBox* choice(const char* name, const QString& accessible, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setAccessibleName(accessible);
    return c;
}

NumberField* number(const char* name, const QString& label, double step, QWidget* parent) {
    auto* f = new NumberField(step, parent);
    f->setObjectName(QLatin1String(name));
    f->setAccessibleName(label);
    f->setMaximumWidth(140);
    return f;
}

QLabel* section(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    style::makeSectionTitle(l);
    return l;
}

}  // namespace

PaperConfigPage::PaperConfigPage(QWidget* parent)
    : Page(QStringLiteral("paperConfigPage"), parent) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Paper Config"), QStringLiteral("paperHeading"));

    auto* card = new Card(QString(), this);
    card->setObjectName(QStringLiteral("paperForm"));
    card->setMaximumWidth(760);
    auto* body = card->body();
    body->setSpacing(12);

    // First group.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    perPage_ = choice("checksPerPage", QStringLiteral("Checks per page"), card);
    perPage_->addItem(QStringLiteral("3 (three-per-page stock)"), 3);
    perPage_->addItem(QStringLiteral("1 per page"), 1);
    position_ = choice("checkPosition", QStringLiteral("Check position"), card);
    for (const char* p : {"top", "middle", "bottom"}) position_->addItem(QLatin1String(p));
    dateFormat_ = choice("dateFormat", QStringLiteral("Date format"), card);
    for (const char* f : {"MM/dd/yyyy", "M/d/yyyy", "MMM d, yyyy"})
        dateFormat_->addItem(QLatin1String(f));
    fractional_ = new QCheckBox(QStringLiteral(" Print fractional routing number"), card);
    fractional_->setObjectName(QStringLiteral("showFractional"));
    background_ = choice("background", QStringLiteral("Preview background (screen only)"), card);
    background_->addItem(QStringLiteral("Blue"), QStringLiteral("blue"));
    background_->addItem(QStringLiteral("Green"), QStringLiteral("green"));
    background_->addItem(QStringLiteral("None"), QStringLiteral("none"));

    positionField_ = new FormField(QStringLiteral("Check position"), position_, card);
    grid->addWidget(new FormField(QStringLiteral("Checks per page"), perPage_, card), 0, 0);
    grid->addWidget(positionField_, 0, 1);
    grid->addWidget(new FormField(QStringLiteral("Date format"), dateFormat_, card), 1, 0);
    grid->addWidget(
        new FormField(QStringLiteral("Preview background (screen only)"), background_, card), 1, 1);
    micrGrid_ = choice("micrGrid", QStringLiteral("MICR grid"), card);
    micrGrid_->addItem(QStringLiteral("Standard (bank spec)"), QStringLiteral("standard"));
    micrGrid_->addItem(QStringLiteral("From the check edge"), QStringLiteral("edge"));
    grid->addWidget(new FormField(QStringLiteral("MICR grid"), micrGrid_, card), 2, 0);
    printTo_ = choice("printTo", QStringLiteral("Print to"), card);
    grid->addWidget(new FormField(QStringLiteral("Print to"), printTo_, card), 2, 1);
    fillPrinters();
    grid->addWidget(fractional_, 3, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    body->addLayout(grid);

    // Margins.
    body->addWidget(section(QStringLiteral("Margins inside each check (inches)"), card));
    auto* margins = new QHBoxLayout;
    margins->setSpacing(12);
    left_ = number("marginLeft", QStringLiteral("Left"), 0.01, card);
    right_ = number("marginRight", QStringLiteral("Right"), 0.01, card);
    top_ = number("marginTop", QStringLiteral("Top"), 0.01, card);
    micrBottom_ = number("micrBottomMargin", QStringLiteral("MICR from bottom"), 0.01, card);
    for (auto* f : {left_, right_, top_, micrBottom_})
        margins->addWidget(new FormField(f->accessibleName(), f, card));
    margins->addStretch(1);
    body->addLayout(margins);

    // Calibration.
    body->addWidget(section(QStringLiteral("Printer calibration (inches shift whole page)"), card));
    auto* calib = new QHBoxLayout;
    calib->setSpacing(12);
    offsetX_ = number("offsetX", QStringLiteral("Offset X"), 0.01, card);
    offsetY_ = number("offsetY", QStringLiteral("Offset Y"), 0.01, card);
    micrSize_ = number("micrFontSize", QStringLiteral("MICR font size"), 1, card);
    for (auto* f : {offsetX_, offsetY_, micrSize_})
        calib->addWidget(new FormField(f->accessibleName(), f, card));
    calib->addStretch(1);
    body->addLayout(calib);

    // Where the MICR line will stand; a stored setting from before the standard grid may keep
    // it off the band a bank's reader scans.
    micrPlacement_ = hintLabel(QString(), card);
    micrPlacement_->setObjectName(QStringLiteral("micrPlacement"));
    body->addWidget(micrPlacement_);
    micrWarning_ = new MessageArea(MessageArea::Kind::Warning, card);
    micrWarning_->setObjectName(QStringLiteral("micrPlacementWarning"));
    micrStandard_ = new QPushButton(QStringLiteral("Use the standard placement"), card);
    micrStandard_->setObjectName(QStringLiteral("micrUseStandard"));
    style::makeSecondary(micrStandard_);
    auto* micrRow = new QHBoxLayout;
    micrRow->addWidget(micrWarning_, 1);
    micrRow->addWidget(micrStandard_, 0, Qt::AlignTop);
    body->addLayout(micrRow);

    error_ = new MessageArea(MessageArea::Kind::Error, card);
    error_->setObjectName(QStringLiteral("paperError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, card);
    notice_->setObjectName(QStringLiteral("paperNotice"));
    MessageArea::pair(error_, notice_);

    auto* saveBtn = new QPushButton(QStringLiteral("Save"), card);
    saveBtn->setObjectName(QStringLiteral("paperSave"));
    style::makePrimary(saveBtn);
    auto* testBtn = new QPushButton(QStringLiteral("Print test check (VOID)"), card);
    testBtn->setObjectName(QStringLiteral("paperTestPrint"));
    style::makeSecondary(testBtn);
    // Messages beside the buttons: a notice never pushes "Print test check" from under the
    // pointer between two clicks.
    // The test check can go to any position of a sheet of three, to test a partly used sheet.
    testStart_ = new QComboBox(card);
    testStart_->setObjectName(QStringLiteral("testStartPosition"));
    testStart_->setAccessibleName(QStringLiteral("Test check at position"));
    for (int p = 1; p <= 3; ++p) testStart_->addItem(QString::number(p), p);
    testStartBox_ = new FormField(QStringLiteral("Test check at position"), testStart_, card);
    testStartBox_->setMaximumWidth(220);
    body->addWidget(testStartBox_);
    auto* alignBtn = new QPushButton(QStringLiteral("Align\u2026"), card);
    alignBtn->setObjectName(QStringLiteral("paperAlign"));
    alignBtn->setAccessibleName(QStringLiteral("Align"));
    style::makeSecondary(alignBtn);
    testBtn_ = testBtn;
    body->addLayout(actionRow({saveBtn, testBtn, alignBtn}, {error_, notice_}));
    submitOnEnter(card, saveBtn);

    auto* note =
        hintLabel(QStringLiteral("Always test on plain paper first and hold it up to a real "
                                 "check against a light. Printed MICR must use MICR toner "
                                 "to be accepted by a bank. MICR from bottom "
                                 "measures from the check's bottom edge up to the top "
                                 "of the MICR type; the characters stand 0.85 x the "
                                 "type size below that, so 0.33 at 12 pt puts their "
                                 "baseline 3/16 in above the edge, where banks read it."),
                  card);
    note->setObjectName(QStringLiteral("paperNote"));
    body->addWidget(note);

    page->addWidget(card);
    page->addStretch(1);

    // Every change goes into the record at once; nothing is stored until Save or the test print.
    connect(perPage_, &QComboBox::currentIndexChanged, this, [this] {
        config_.checksPerPage = perPage_->currentData().toInt();
        // Hiding the position keeps its value, so switching back restores the earlier choice.
        positionField_->setVisible(!config_.threePerPage());
        testStartBox_->setVisible(config_.threePerPage());
    });
    connect(position_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { config_.position = t; });
    connect(dateFormat_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { config_.dateFormat = t; });
    connect(fractional_, &QCheckBox::toggled, this,
            [this](bool on) { config_.showFractional = on; });
    connect(background_, &QComboBox::currentIndexChanged, this,
            [this] { config_.background = background_->currentData().toString(); });
    connect(micrGrid_, &QComboBox::currentIndexChanged, this,
            [this] { config_.micrGrid = micrGrid_->currentData().toString(); });
    connect(printTo_, &QComboBox::currentIndexChanged, this,
            [this] { config_.printTo = printTo_->currentData().toString(); });
    const auto bind = [this](NumberField* f, double PaperConfig::*member) {
        connect(f, &NumberField::valueEdited, this,
                [this, member](double v) { config_.*member = v; });
    };
    bind(left_, &PaperConfig::marginLeft);
    bind(right_, &PaperConfig::marginRight);
    bind(top_, &PaperConfig::marginTop);
    bind(micrBottom_, &PaperConfig::micrBottomMargin);
    bind(offsetX_, &PaperConfig::offsetX);
    bind(offsetY_, &PaperConfig::offsetY);
    bind(micrSize_, &PaperConfig::micrFontSize);
    for (NumberField* f : {micrBottom_, micrSize_})
        connect(f, &NumberField::valueEdited, this, [this] { showMicrPlacement(); });
    connect(micrGrid_, &QComboBox::currentIndexChanged, this, [this] { showMicrPlacement(); });
    connect(micrStandard_, &QPushButton::clicked, this, [this] {
        PaperConfig c = config_;
        const PaperConfig standard;
        c.micrBottomMargin = standard.micrBottomMargin;
        c.micrFontSize = standard.micrFontSize;
        c.micrGrid = standard.micrGrid;
        config_ = c;
        showRecord();
        micrBottom_->setFocus();
    });
    connect(saveBtn, &QPushButton::clicked, this,
            guardedAction([this] { save(); }, QStringLiteral("Paper save")));
    align_ = new AlignDialog(this);
    connect(alignBtn, &QPushButton::clicked, this, [this] {
        error_->clear();
        notice_->clear();
        align_->open(config_);
    });
    connect(align_, &AlignDialog::aligned, this, [this](const PaperConfig& aligned) {
        config_.offsetX = aligned.offsetX;
        config_.offsetY = aligned.offsetY;
        config_.micrBottomMargin = aligned.micrBottomMargin;
        showRecord();
        if (!tryAction(error_, QStringLiteral("save the paper settings"),
                       [&] { savePaperConfig(config_); }))
            return;
        stored_ = config_;
        notice_->setText(QStringLiteral("Alignment saved. Print a test check to see it on your "
                                        "check stock."));
        // The next step the user takes: the test check.
        testBtn_->setFocus(Qt::OtherFocusReason);
    });
    connect(testBtn, &QPushButton::clicked, this,
            guardedAction([this] { printTest(); }, QStringLiteral("Paper test print")));

    // The form holds unsaved work while the settings it shows differ from the stored ones.
    (new FormTracker(this))->setChangedTest([this] {
        return paperConfigToJson(config_) != paperConfigToJson(stored_);
    });

    // The defaults first, then whatever is stored laid over them.
    showRecord();
    stored_ = config_;
    try {
        config_ = loadPaperConfig();
        stored_ = config_;
        showRecord();
    } catch (const DbError& e) {
        // A stored value that is not valid: the form keeps the defaults, and saving replaces it.
        // A database that cannot be read is another matter: saving over it is not offered.
        if (e.code() != 0 || !e.userMessage().isEmpty()) {
            setLoadMessageArea(error_);
            addWriteActions({saveBtn, testBtn});
            showLoadFailure(e, QStringLiteral("The paper settings"));
        } else {
            logDeveloperError(QStringLiteral("Paper Config: loadPaperConfig"), errorText(e));
        }
    } catch (const std::exception& e) {
        // error-policy-exempt: a stored record that cannot be read as paper settings is not the
        // user's to mend: the form shows the defaults, and saving replaces the record.
        logDeveloperError(QStringLiteral("Paper Config: loadPaperConfig"), errorText(e));
    }
}

void PaperConfigPage::showRecord() {
    const PaperConfig c = config_;  // the widgets' signals write back into config_
    {
        const QSignalBlocker b1(perPage_), b2(position_), b3(dateFormat_), b4(fractional_),
            b5(background_), b6(micrGrid_), b7(printTo_);
        perPage_->setCurrentIndex(c.threePerPage() ? 0 : 1);
        position_->setCurrentIndex(position_->findText(c.position));
        dateFormat_->setCurrentIndex(dateFormat_->findText(c.dateFormat));
        fractional_->setChecked(c.showFractional);
        background_->setCurrentIndex(background_->findData(c.background));
        micrGrid_->setCurrentIndex(micrGridFromName(c.micrGrid) == MicrGrid::Edge ? 1 : 0);
        int at = printTo_->findData(c.printTo);
        if (at < 0) {
            // A printer chosen earlier that is gone now stays chosen, said so, until the user
            // picks another: printing to it then gives the printer's own message.
            printTo_->addItem(c.printTo + QStringLiteral(" (not found)"), c.printTo);
            at = printTo_->count() - 1;
        }
        printTo_->setCurrentIndex(at);
    }
    positionField_->setVisible(!c.threePerPage());
    testStartBox_->setVisible(c.threePerPage());
    left_->setValue(c.marginLeft);
    right_->setValue(c.marginRight);
    top_->setValue(c.marginTop);
    micrBottom_->setValue(c.micrBottomMargin);
    offsetX_->setValue(c.offsetX);
    offsetY_->setValue(c.offsetY);
    micrSize_->setValue(c.micrFontSize);
    config_ = c;
    showMicrPlacement();
}

void PaperConfigPage::fillPrinters() {
    printTo_->clear();
    printTo_->addItem(QStringLiteral("PDF viewer"), QString());
    Printers* printers = services().printers;
    if (!printers) return;
    try {
        for (const PrinterInfo& p : printers->list())
            printTo_->addItem(p.description.isEmpty()
                                  ? p.name
                                  : p.name + QStringLiteral(" \u2014 ") + p.description,
                              p.name);
    } catch (const std::exception& e) {
        // error-policy-exempt: without the printing service the list offers the PDF viewer
        // only, which always works; printing to a named printer then says why it cannot.
        logDeveloperError(QStringLiteral("Paper Config: printers"), errorText(e));
    }
}

void PaperConfigPage::showMicrPlacement() {
    micrPlacement_->setText(
        QStringLiteral("The MICR baseline will fall %1 in above each check's bottom edge "
                       "(the standard is 3/16 in, 0.188 in).")
            .arg(micrBaselineAboveEdge(config_), 0, 'f', 3));
    const QString warning = micrPlacementWarning(config_);
    if (warning.isEmpty())
        micrWarning_->clear();
    else
        micrWarning_->setText(warning);
    micrStandard_->setVisible(!warning.isEmpty());
}

void PaperConfigPage::save() {
    error_->clear();
    notice_->clear();
    try {
        savePaperConfig(config_);
    } catch (const std::exception& e) {
        // Said plainly: a save that did not happen must not look like one that did.
        error_->setText(failureMessage(e, QStringLiteral("save the paper settings")));
        return;
    }
    stored_ = config_;
    notice_->setText(QStringLiteral("Saved"));
}

void PaperConfigPage::printTest() {
    error_->clear();
    notice_->clear();
    // The test print stores what is shown before it prints (and keeps it stored when the
    // print itself fails), so the screen then holds nothing unsaved.
    const PaperConfig shown = config_;
    try {
        notice_->setText(printTestCheck(config_, testStart_->currentData().toInt()));
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("print the test check")));
    }
    try {
        if (paperConfigToJson(loadPaperConfig()) == paperConfigToJson(shown)) stored_ = shown;
    } catch (const std::exception& e) {
        // error-policy-exempt: the print's own outcome is already shown; a failed re-read only
        // leaves the form counted as unsaved, which asks before leaving, the safe side.
        logDeveloperError(QStringLiteral("Paper Config: reload"), errorText(e));
    }
}

QWidget* createPaperConfigPage(const RouteRequest&, Navigator&) { return new PaperConfigPage; }

}  // namespace tallivo
