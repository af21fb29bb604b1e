/*
 * Wraps poppler's command-line tools for tests: each entry point writes the PDF bytes to doc.pdf
 * in a fresh QTemporaryDir, runs pdftotext, pdffonts or pdftoppm on it and parses what comes back.
 * Failures of a tool or of parsing are recorded as non-fatal gtest failures and yield an empty
 * result, so the calling test goes on and fails on its own checks. extractPdfText gives page sizes
 * and word boxes in inches, which PdfText's lookups then filter by text and page.
 */
#include "support/pdf_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace tallivo::test {

namespace {

// Points per inch; every coordinate from pdftotext is divided by it.
constexpr double kPt = 72.0;

// Runs a poppler tool; returns its standard output, or nullopt (after a test failure) on error.
std::optional<QByteArray> runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A timeout, a crash or a non-zero exit all count as failure, with the tool's standard error
    // in the message.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

bool writeTemp(const QTemporaryDir& dir, const QByteArray& pdf, QString* path) {
    *path = dir.filePath(QStringLiteral("doc.pdf"));
    QFile f(*path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) {
        ADD_FAILURE() << "cannot write temporary PDF";
        return false;
    }
    return true;
}

}  // namespace

QList<PdfWord> PdfText::all(const QString& text, int page) const {
    QList<PdfWord> out;
    // A negative page matches words on every page.
    for (const PdfWord& w : words)
        if (w.text == text && (page < 0 || w.page == page)) out << w;
    return out;
}

PdfWord PdfText::one(const QString& text, int page) const {
    const auto found = all(text, page);
    // Zero or several matches are both a failure and give a default PdfWord.
    if (found.size() != 1) {
        ADD_FAILURE() << "expected one word \"" << text.toStdString() << "\" on page " << page
                      << ", found " << found.size();
        return {};
    }
    return found.front();
}

std::optional<PdfWord> PdfText::find(const QString& text, int page) const {
    // Returns the first match in document order, with no failure when there is none.
    for (const PdfWord& w : words)
        if (w.text == text && (page < 0 || w.page == page)) return w;
    return std::nullopt;
}

QString PdfText::pageText(int page) const {
    QStringList parts;
    for (const PdfWord& w : words)
        if (w.page == page) parts << w.text;
    // Words are joined with single spaces, so line breaks and layout are lost.
    return parts.join(QLatin1Char(' '));
}

PdfText extractPdfText(const QByteArray& pdf) {
    PdfText result;
    QTemporaryDir dir;
    QString path;
    if (!writeTemp(dir, pdf, &path)) return result;
    // -bbox-layout gives XHTML with a page element per page and a word element per word with its
    // box; "-" sends it to standard output.
    const auto html = runTool(QStringLiteral("pdftotext"),
                              {QStringLiteral("-bbox-layout"), QStringLiteral("-enc"),
                               QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!html) return result;
    QXmlStreamReader xml(*html);
    // Starts at -1 so that the first page element makes it 0: word pages are zero-based.
    int page = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            ++page;
            // Page size in inches: 612 pt becomes 8.5.
            result.pages << PdfPageSize{a.value(QLatin1String("width")).toDouble() / kPt,
                                        a.value(QLatin1String("height")).toDouble() / kPt};
        } else if (xml.name() == QLatin1String("word")) {
            PdfWord w;
            w.page = page;
            w.xMin = a.value(QLatin1String("xMin")).toDouble() / kPt;
            w.yMin = a.value(QLatin1String("yMin")).toDouble() / kPt;
            w.xMax = a.value(QLatin1String("xMax")).toDouble() / kPt;
            w.yMax = a.value(QLatin1String("yMax")).toDouble() / kPt;
            // Reads the word's text and moves the reader past its end tag.
            w.text = xml.readElementText();
            result.words << w;
        }
    }
    if (xml.hasError()) ADD_FAILURE() << "pdftotext output: " << xml.errorString().toStdString();
    return result;
}

QList<PdfFontInfo> pdfFonts(const QByteArray& pdf) {
    QList<PdfFontInfo> out;
    QTemporaryDir dir;
    QString path;
    if (!writeTemp(dir, pdf, &path)) return out;
    const auto text = runTool(QStringLiteral("pdffonts"), {path});
    if (!text) return out;
    // name type encoding emb sub uni object ID; the type may hold a space ("Type 1").
    static const QRegularExpression row(QStringLiteral(
        R"(^(\S+)\s+(.+?)\s+(\S+)\s+(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)"));
    const auto lines = QString::fromUtf8(*text).split(QLatin1Char('\n'));
    // The first two lines are the column titles and a dashed rule; rows that do not match the
    // pattern are skipped.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const auto m = row.match(lines[i]);
        if (!m.hasMatch()) continue;
        // Name, type and the emb column; the sub and uni columns are matched but not kept.
        out << PdfFontInfo{m.captured(1), m.captured(2), m.captured(4) == QLatin1String("yes")};
    }
    return out;
}

QString savePdfPagePng(const QByteArray& pdf, const QString& name, int page, int dpi) {
    QTemporaryDir dir;
    QString path;
    if (!writeTemp(dir, pdf, &path)) return {};
    const QString outDir = QStringLiteral(TALLIVO_BINARY_DIR "/screenshots");
    QDir().mkpath(outDir);
    const QString stem = outDir + QLatin1Char('/') + name;
    // Tools number pages from 1 and callers from 0; -singlefile drops the page number from the
    // name, so the file is exactly stem.png.
    const QString n = QString::number(page + 1);
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi),
                  QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-singlefile"),
                  path, stem}))
        return {};
    return stem + QStringLiteral(".png");
}

QByteArray renderPdfGray(const QByteArray& pdf, int page, int dpi, int* width, int* height) {
    *width = *height = 0;
    QTemporaryDir dir;
    QString path;
    if (!writeTemp(dir, pdf, &path)) return {};
    const QString n = QString::number(page + 1);
    const QString stem = dir.filePath(QStringLiteral("page"));
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
                  QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-singlefile"),
                  path, stem}))
        return {};
    QFile f(stem + QStringLiteral(".pgm"));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "pdftoppm wrote no image";
        return {};
    }
    const QByteArray all = f.readAll();
    // Binary PGM: "P5" w h maxval, each separated by white space, then the pixels.
    int fields = 0, pos = 2, values[3] = {0, 0, 0};
    while (fields < 3 && pos < all.size()) {
        while (pos < all.size() && QChar(all[pos]).isSpace()) ++pos;
        int start = pos;
        while (pos < all.size() && !QChar(all[pos]).isSpace()) ++pos;
        values[fields++] = all.mid(start, pos - start).toInt();
    }
    ++pos;  // the single white space before the raster
    // Only a maximum value of 255 is accepted, so each pixel is one byte and width times height
    // bytes are the raster.
    if (!all.startsWith("P5") || fields != 3 || values[2] != 255) {
        ADD_FAILURE() << "unexpected PGM header";
        return {};
    }
    *width = values[0];
    *height = values[1];
    return all.mid(pos, static_cast<qsizetype>(values[0]) * values[1]);
}

}  // namespace tallivo::test
