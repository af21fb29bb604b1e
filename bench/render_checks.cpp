// Rendering a large print run: 300 checks, each with a signature image, three per sheet.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "checks/check_renderer.h"
#include "checks/paper_config.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"

using namespace tallivo;

namespace {

// Serves the font from the source tree, as the host does from its resource directory.
class SourceTreeHost final : public HostCommands {
public:
    // Only micrFont does any work here; the other host commands are left without effect.
    QString masterKey() override { return {}; }
    void stageRestoreKey(const QString&) override {}
    void cancelRestore() override {}
    void restartApp() override {}
    // Reads the font file under TALLIVO_SOURCE_ROOT on each call; a file that cannot be opened
    // throws UserError carrying the file's error text instead of returning no bytes.
    QByteArray micrFont() override {
        QFile f(QStringLiteral(TALLIVO_SOURCE_ROOT "/resources/fonts/micr-e13b.ttf"));
        if (!f.open(QIODevice::ReadOnly)) throw UserError(f.errorString());
        return f.readAll();
    }
};

// Draws a 600x170 signature of twelve cubic curves, each ending 45 px further right than the one
// before (the last at x 575, inside the image). It encodes the image as PNG and returns it as a
// base64 data URL.
QString signatureDataUrl() {
    QImage img(600, 170, QImage::Format_ARGB32);
    // A new ARGB32 image holds undefined pixels, so it is cleared to transparent before anything
    // is drawn.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 5));
    QPainterPath path(QPointF(20, 120));
    for (int i = 0; i < 12; ++i)
        path.cubicTo(QPointF(40 + i * 45, 10), QPointF(60 + i * 45, 160), QPointF(80 + i * 45, 90));
    p.drawPath(path);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// All checks share one account, so the signature is drawn and encoded only once. Each check varies
// its number, payee, memo and amount: i = 299 gives check 1300 and 1234 + 98765 × 299 = 29,531,969
// cents.
QList<CheckData> printRun(int count) {
    CheckAccount a;
    a.holderName = QStringLiteral("John Smith");
    a.coHolders = {{QStringLiteral("and"), QStringLiteral("Jane Smith")}};
    a.holderLines = {QStringLiteral("123 Main St"), QStringLiteral("Springfield, IL 62701")};
    a.holderPhone = QStringLiteral("(555) 123-4567");
    a.bankName = QStringLiteral("First Prairie Bank");
    a.bankLines = {QStringLiteral("1 Bank Plaza"), QStringLiteral("Chicago, IL 60601")};
    a.routing = QStringLiteral("123456780");
    a.accountNumber = QStringLiteral("12-3456789");
    a.fractionalRouting = QStringLiteral("12-345/6789");
    a.signatureDataUrl = signatureDataUrl();
    QList<CheckData> checks;
    for (int i = 0; i < count; ++i) {
        CheckData c;
        c.checkNumber = 1001 + i;
        c.date = QStringLiteral("2025-01-05");
        c.payee = QStringLiteral("Payee number %1").arg(i);
        c.memo = QStringLiteral("Invoice %1").arg(9000 + i);
        c.amountCents = 1234 + 98765LL * i;
        c.account = a;
        checks << c;
    }
    return checks;
}

void BM_RenderChecks300WithSignatures(benchmark::State& state) {
    SourceTreeHost host;
    Services s;
    s.host = &host;
    // Installs the host so the renderer can fetch the MICR font; installServices(Services{}) at
    // the end takes it out again before this local host is destroyed.
    installServices(s);
    const QList<CheckData> checks = printRun(300);
    const PaperConfig paper;
    qint64 bytes = 0;
    for (auto _ : state) {
        RenderedChecks r = renderChecks(checks, paper);
        const QByteArray pdf = r.doc.toBytes();
        bytes = pdf.size();
        // A run rendered without the MICR font is marked as an error rather than reported as a
        // normal timing.
        if (!r.micrLoaded) state.SkipWithError("MICR font not loaded");
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
    // Fixed at 300 checks divided by 3 per sheet, not counted from the rendered document.
    state.counters["pages"] = 100;
    installServices(Services{});
}
BENCHMARK(BM_RenderChecks300WithSignatures)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is constructed, so no display is needed for the signature image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // QImage/QPainter for the signature only
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
