/*
 * Tests for laying out and printing pages. THTMLViewer lays out its page into TMetaFilePrinter
 * pictures through PrintPreview, or prints to the shared Printer(), mostly as PDF files in
 * temporary folders. The tests check page events, the pages that reach the file, colours, pictures
 * and what is left on disk. Printer() is one object for every test, so each test points it at its
 * own file with PrintToPdf before a print, and one test puts the colour mode back by a guard.
 * Several tests start the helper program TREVIN_PRINTING_EXIT as a child so it can be killed
 * half-way, shown an empty /proc or put in a PID namespace of its own.
 */
#include "data/dberror.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "fifo.h"
#include "pdfpages.h"
#include "tmpfs.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

namespace {

// n numbered paragraphs, "Строка 1 …" to "Строка n …"; a few hundred of them run over several
// pages.
QString Lines(int n)
{
    QString html;
    for (int i = 1; i <= n; ++i)
        html += QStringLiteral("<p>Строка %1 печатного листа</p>").arg(i);
    return html;
}

// Points the shared printer at path as a PDF; every later print in the process goes there until it
// is set again.
void PrintToPdf(const QString &path)
{
    Printer()->setOutputFormat(QPrinter::PdfFormat);
    Printer()->setOutputFileName(path);
}

// The pixels of a colour on a laid-out page, drawn at a tenth of its size.
int Pixels(const TMetaFilePrinter &pages, int index, QRgb colour)
{
    // The picture is in printer dots, so a page 4960 dots wide becomes 496 pixels after the 0.1
    // scale, which keeps the count cheap.
    QImage image(pages.PageWidth / 10, pages.PageHeight / 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(0.1, 0.1);
    pages.MetaFile(index).play(&painter);
    painter.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // A pixel counts when each channel lies within 39 of the colour's: (230,20,30) counts
            // as red (255,0,0), but the pink (255,128,128) of an edge does not.
            n += std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40 &&
                 std::abs(qBlue(p) - qBlue(colour)) < 40;
        }
    return n;
}

// The coloured pixels of each page of a PDF drawn at 20 dpi: those whose
// red, green and blue are apart, as no gray's are.
QList<int> ColouredPixels(const QString &pdf)
{
    // pdftoppm writes one PNG per page into a folder that is removed on return.
    QTemporaryDir out;
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"), pdf,
                                              out.filePath(QStringLiteral("page"))});
    // A run that has not finished within a minute is killed and gives an empty list; so does a
    // pdftoppm that cannot be started. Either way the caller's page-count check fails.
    if (!render.waitForFinished(60000)) {
        render.kill();
        render.waitForFinished(5000);
        return {};
    }
    QList<int> pages;
    const QDir dir(out.path());
    // Sorted by name, so the pages come in order, at least for the two pages the tests print.
    for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QImage image(dir.filePath(name));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // The spread between the highest and the lowest channel must exceed 24:
                // (128,128,128) has 0 and is gray, (200,60,60) has 140 and counts.
                n += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 24;
            }
        pages << n;
    }
    return pages;
}

// A 40×40 picture of one colour; false when the PNG cannot be written.
bool SavePicture(const QString &path, QColor colour)
{
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path, "PNG");
}

} // namespace

TEST(Printers, ListEndsWithThePdfFilePrinterAndCanBeReplaced)
{
    const QStringList names = PrinterNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), PdfPrinterName());
    // A hook replaces the system's list, and an empty hook gives the system's list back unchanged.
    SetPrinterNamesHook([] { return QStringList(); });
    EXPECT_TRUE(PrinterNames().isEmpty());
    SetPrinterNamesHook({});
    EXPECT_EQ(PrinterNames(), names);
}

TEST(MetaFilePrinter, RecordsOnePicturePerPageInPrinterDots)
{
    THTMLViewer view;
    view.LoadFromString(Lines(300));
    std::vector<int> events;
    view.OnPageEvent = [&](QObject *sender, int page, bool &) {
        EXPECT_EQ(sender, &view);
        events.push_back(page);
    };
    TMetaFilePrinter pages;
    ASSERT_TRUE(view.PrintPreview(pages));

    ASSERT_GT(pages.PageCount(), 2);
    // The paper is the printer's, measured at its own resolution.
    const QPrinter &printer = *Printer();
    // Dots over dots per inch, times 25.4, are millimetres: 4960 dots at 600 dpi come to 209.97
    // mm, within 1 mm of A4's 210.
    EXPECT_NEAR(pages.PaperWidth * 25.4 / pages.PixelsPerInchX,
                printer.pageLayout().fullRect(QPageLayout::Millimeter).width(), 1);
    EXPECT_NEAR(pages.PaperHeight * 25.4 / pages.PixelsPerInchY,
                printer.pageLayout().fullRect(QPageLayout::Millimeter).height(), 1);
    EXPECT_GE(pages.OffsetX, 0);
    EXPECT_LE(pages.OffsetX + pages.PageWidth, pages.PaperWidth);
    EXPECT_LE(pages.OffsetY + pages.PageHeight, pages.PaperHeight);
    // Page 0 announces the layout (and is repeated while it runs), then
    // each laid-out page in turn (the last repeated while the next are).
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), 0);
    // With the zeros gone and the repeats collapsed, 1,1,2,2,3 becomes 1,2,3, which must be
    // exactly 1 to PageCount.
    std::erase(events, 0);
    events.erase(std::unique(events.begin(), events.end()), events.end());
    std::vector<int> expected;
    for (int i = 1; i <= pages.PageCount(); ++i)
        expected.push_back(i);
    EXPECT_EQ(events, expected);
    // Every page carries ink.
    for (int i = 0; i < pages.PageCount(); ++i) {
        // Each page is drawn at a tenth, and more than 100 pixels darker than mid-gray show that
        // its text was drawn.
        QImage image(pages.PageWidth / 10, pages.PageHeight / 10, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.scale(0.1, 0.1);
        pages.MetaFile(i).play(&painter);
        painter.end();
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 128;
        EXPECT_GT(ink, 100) << i;
    }
}

TEST(MetaFilePrinter, StopInThePageEventEndsTheLayoutThere)
{
    THTMLViewer view;
    view.LoadFromString(Lines(300));
    // A stop at the announcing event 0 or at page 1 or 2 gives false and keeps nothing: no pages
    // and no document.
    for (int stopAt : {0, 1, 2}) {
        view.OnPageEvent = [&](QObject *, int page, bool &stop) { stop = page == stopAt; };
        TMetaFilePrinter pages;
        EXPECT_FALSE(view.PrintPreview(pages)) << stopAt;
        EXPECT_EQ(pages.PageCount(), 0) << stopAt;
        EXPECT_EQ(pages.Document(), nullptr) << stopAt;
    }
}

TEST(HtmlViewPrint, PrintedPagesAreTheLaidOutPages)
{
    // A table of the reports' kind between paragraphs, in the print's font.
    QString html =
        Lines(40) + QStringLiteral("<table border=0 width=\"100%\" bgcolor=gray cellpadding=1 cellspacing=1>");
    for (int i = 1; i <= 300; ++i)
        html +=
            QStringLiteral("<tr bgcolor=white><td valign=top>Молоко 3,2% пакет %1</td><td align=right>&nbsp;%2,50</td>"
                           "<td valign=top>Организация номер %3</td></tr>")
                .arg(i)
                .arg(i * 7)
                .arg(i % 13);
    html += QStringLiteral("</table>") + Lines(40);
    QTemporaryDir dir;
    THTMLViewer view;
    view.SetDefFontName(QStringLiteral("Verdana"));
    view.SetDefFontSize(6);
    view.LoadFromString(html);
    PrintToPdf(dir.filePath(QStringLiteral("layout.pdf")));
    TMetaFilePrinter all;
    ASSERT_TRUE(view.PrintPreview(all));
    const int n = all.PageCount();
    // At least four pages, so that the ranges 2–3 and n–n below lie inside the layout.
    ASSERT_GE(n, 4);
    // The text of each laid-out page; ExpectPrintedPages compares it with the PDF's pages.
    const QStringList texts = LaidOutPageTexts(all);

    struct Case {
        int from, to, first, last;
    };
    // from and to are what is asked for, first and last what must print: 0 to n+5 is held to 1 to
    // n.
    for (const Case &c : {Case{1, n, 1, n}, Case{2, 3, 2, 3}, Case{n, n, n, n}, Case{0, n + 5, 1, n}}) {
        const QString path = dir.filePath(QStringLiteral("range_%1_%2.pdf").arg(c.from).arg(c.to));
        PrintToPdf(path);
        // The laid-out pages print as they are: the only page events are
        // the printed pages'.
        std::vector<int> events;
        view.OnPageEvent = [&](QObject *, int page, bool &) { events.push_back(page); };
        // Given the laid-out pages, Print lays nothing out again, so the events are the printed
        // pages alone.
        EXPECT_TRUE(view.Print(c.from, c.to, &all));
        std::vector<int> expected;
        for (int page = c.first; page <= c.last; ++page)
            expected.push_back(page);
        EXPECT_EQ(events, expected);
        ExpectPrintedPages(path, texts, c.first, c.last);
    }
}

TEST(HtmlViewPrint, StopWhilePrintingLeavesNoFile)
{
    QTemporaryDir dir;
    THTMLViewer view;
    view.LoadFromString(Lines(400));
    // Stopped during the layout, and after two pages went to the file.
    for (int stopAfter : {0, 2}) {
        const QString path = dir.filePath(QStringLiteral("stopped_%1.pdf").arg(stopAfter));
        PrintToPdf(path);
        // Counts page 1 events from -1, so it reaches 1 on the second; the code takes that for the
        // start of printing, and the stop then falls on page stopAfter + 1 = 3, after two pages
        // have gone out.
        int printEvents = -1;
        view.OnPageEvent = [&](QObject *, int page, bool &stop) {
            if (stopAfter == 0) {
                stop = true;
                return;
            }
            if (page == 1)
                ++printEvents; // second time round: printing starts
            if (printEvents == 1 && page == stopAfter + 1)
                stop = true;
        };
        // No layout is given, so Print lays the pages out itself; a stop in the layout and a stop
        // while printing must both leave no file.
        EXPECT_FALSE(view.Print(1, 4));
        EXPECT_FALSE(QFile::exists(path)) << stopAfter;
    }
}

TEST(HtmlViewPrint, AFifoPutInTheFilesPlaceDuringTheLayoutIsRefusedAtOnce)
{
    // The old page is swapped for a FIFO no one reads while the print lays
    // its pages out. Waiting on it would last until the FIFO lets go.
    constexpr std::chrono::seconds bound(20);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    QFile old(path);
    // An existing file of 8 bytes stands in the print's place before the swap.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old page") == 8);
    old.close();
    THTMLViewer view;
    view.LoadFromString(Lines(100));
    PrintToPdf(path);
    std::unique_ptr<TFifo> fifo;
    QElapsedTimer clock;
    view.OnPageEvent = [&](QObject *, int page, bool &) {
        // Once, at the first page event: the file becomes a FIFO while the print is still laying
        // out, before it opens the name.
        if (page == 1 && !fifo) { // the first page is laid out
            clock.start();
            QFile::remove(path);
            fifo = std::make_unique<TFifo>(path, bound);
        }
    };
    QString shown;
    try {
        view.Print(1, 100);
    } catch (const Exception &e) {
        shown = e.Message();
    }
    const qint64 took = clock.elapsed();
    ASSERT_TRUE(fifo && fifo->Made());
    EXPECT_EQ(shown, QStringLiteral(" Ошибка открытия файла ") + path);
    // Less than half the bound (10 s) since the swap shows that the print did not wait on the
    // FIFO.
    EXPECT_LT(took, std::chrono::milliseconds(bound).count() / 2);
    struct stat st;
    // The FIFO is still there: the refused print neither removed nor replaced it.
    EXPECT_TRUE(::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST(HtmlViewPrint, AGrayPrintToAFileHasGrayPages)
{
    // Coloured type, cells, links and pictures, as the reports, cards and
    // information pages have them.
    QTemporaryDir dir;
    ASSERT_TRUE(SavePicture(dir.filePath(QStringLiteral("red.png")), Qt::red));
    QString html = QStringLiteral("<meta charset=\"utf-8\">");
    for (int i = 1; i <= 60; ++i)
        html += QStringLiteral("<p><font color=red>Скидка %1%</font> <a href=\"x\">www.shop%1.ru</a></p>"
                               "<table bgcolor=blue cellpadding=3><tr><td bgcolor=yellow>Цена</td>"
                               "<td bgcolor=white><font color=green>%1 руб</font></td></tr></table>"
                               "<img src=\"red.png\">")
                    .arg(i);
    QFile page(dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly) && page.write(html.toUtf8()) > 0);
    page.close();
    THTMLViewer view;
    view.SetDefHotSpotColor(Qt::blue);
    ASSERT_TRUE(view.LoadFromFile(page.fileName()));
    // Puts the shared printer back to colour on any way out of the test, ASSERT failures included,
    // so later tests do not print gray.
    struct TColourBack {
        ~TColourBack() { Printer()->setColorMode(QPrinter::Color); }
    } back;
    for (QPrinter::ColorMode mode : {QPrinter::Color, QPrinter::GrayScale}) {
        // The mode's enum value makes the name, one file per mode.
        const QString path = dir.filePath(QStringLiteral("page%1.pdf").arg(mode));
        PrintToPdf(path);
        Printer()->setColorMode(mode);
        TMetaFilePrinter pages;
        ASSERT_TRUE(view.PrintPreview(pages));
        ASSERT_GE(pages.PageCount(), 2);
        ASSERT_TRUE(view.Print(1, 2, &pages));
        QStringList texts = LaidOutPageTexts(pages);
        for (QString &text : texts)
            text.remove(QChar::ObjectReplacementCharacter); // the pictures
        ExpectPrintedPages(path, texts, 1, 2);
        const QList<int> coloured = ColouredPixels(path);
        // Two pages are printed, so pdftoppm must give two images.
        ASSERT_EQ(coloured.size(), 2) << mode;
        for (int n : coloured) {
            // At 20 dpi a gray page must have no pixel with spread channels, while the colour
            // print has well over 100.
            if (mode == QPrinter::GrayScale)
                EXPECT_EQ(n, 0);
            else
                EXPECT_GT(n, 100);
        }
    }
}

// A print that cannot end, on a full disk or stopped by the user, leaves an
// existing file as it was, makes no new one, and leaves nothing beside it.
TEST(HtmlViewPrint, APrintThatDoesNotEndLeavesTheOldFileAsItWas)
{
    TSmallTmpfs disk;
    REQUIRE_TMPFS(disk);
    const QString path = disk.Path(QStringLiteral("page.pdf"));
    const QByteArray before("%PDF-1.4 the user's old page");
    struct Case {
        bool full, old;
    };
    // A full disk over an old file, a user's stop over an old file, and a full disk with no file
    // there.
    for (const Case &c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << "full " << c.full << " old " << c.old);
        QFile old(path);
        old.remove();
        // With no old file the condition holds at once, and nothing is written.
        ASSERT_TRUE(!c.old || (old.open(QIODevice::WriteOnly) && old.write(before) == before.size()));
        old.close();
        if (c.full)
            disk.Fill();
        THTMLViewer view;
        view.LoadFromString(Lines(400));
        PrintToPdf(path);
        // Only the case without a full disk stops, at page 2; a full disk must end the print by
        // itself.
        view.OnPageEvent = [c](QObject *, int page, bool &stop) { stop = !c.full && page == 2; };
        QString shown;
        bool printed = false;
        try {
            printed = view.Print(1, 100);
        } catch (const Exception &e) {
            shown = e.Message();
        }
        EXPECT_FALSE(printed);
        // A full disk is reported as an error; the user's own stop shows nothing.
        EXPECT_EQ(shown, c.full ? QStringLiteral("Не удалось завершить печать.") : QString());
        if (c.old) {
            EXPECT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), before);
            old.close();
        }
        // Once the filler is freed, the folder holds page.pdf when there was one, and nothing else
        // beside it.
        disk.Free();
        EXPECT_EQ(disk.Entries(), c.old ? QStringList{QStringLiteral("page.pdf")} : QStringList());
    }
}

// A print to a file killed half-way leaves no part of a file under the name
// and an old file as it was; what it wrote beside the file goes with the
// next print there.
TEST(HtmlViewPrint, APrintKilledHalfWayLeavesNoPartOfAFile)
{
    QTemporaryDir dir;
    const QByteArray before("%PDF-1.4 the user's old page");
    // The hidden files a print writes beside its target, by the name pattern the tests look for.
    const auto pagesLeft = [&] {
        return QDir(dir.path()).entryList({QStringLiteral(".trevin-print-*")}, QDir::Files | QDir::Hidden);
    };
    struct Case {
        int signal;
        bool old;
    };
    for (const Case &c : {Case{SIGKILL, false}, Case{SIGKILL, true}, Case{SIGTERM, false}, Case{SIGTERM, true}}) {
        const QString path = dir.filePath(QStringLiteral("report_%1_%2.pdf").arg(c.signal).arg(c.old));
        SCOPED_TRACE(path.toStdString());
        QFile old(path);
        // Only the cases with an old file write one; the others leave the name free.
        ASSERT_TRUE(!c.old || (old.open(QIODevice::WriteOnly) && old.write(before) == before.size()));
        old.close();
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TREVIN_PRINTING_EXIT), {QStringLiteral("print"), path});
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        // Reads until the helper says it has reached page 3, has ended, or a minute has passed.
        while (!out.contains("printing\n") && !deadline.hasExpired() && program.state() != QProcess::NotRunning) {
            program.waitForReadyRead(100);
            out += program.readAllStandardOutput();
        }
        ::kill(pid_t(program.processId()), c.signal);
        ASSERT_TRUE(program.waitForFinished(10000));
        ASSERT_TRUE(out.contains("printing\n")) << out.toStdString();
        // Ended by the signal either way, not by a return from main.
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        if (c.old) {
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), before);
        } else {
            // With no old file, nothing may appear under the name; with one, it keeps the bytes it
            // had.
            EXPECT_FALSE(QFileInfo::exists(path));
        }
    }
    // Each run took away what the runs before it left.
    EXPECT_EQ(pagesLeft().size(), 1);
    THTMLViewer view;
    view.LoadFromString(Lines(50));
    PrintToPdf(dir.filePath(QStringLiteral("next.pdf")));
    EXPECT_TRUE(view.Print(1, 100));
    // A print of its own in the same folder takes the last leftover away too.
    EXPECT_EQ(pagesLeft(), QStringList());
}

// Where /proc shows nothing, a print to a file is written all the same.
TEST(HtmlViewPrint, APrintToAFileNeedsNoProc)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TREVIN_PRINTING_EXIT), {QStringLiteral("print"), path, QStringLiteral("noproc")});
    ASSERT_TRUE(program.waitForFinished(60000));
    // 77 is the helper's word for not being able to hide /proc; TREVIN_REQUIRE_MOUNT turns the
    // skip into a failure.
    if (program.exitCode() == 77) {
        if (!qEnvironmentVariableIsEmpty("TREVIN_REQUIRE_MOUNT"))
            FAIL() << "TREVIN_REQUIRE_MOUNT is set but no mount namespace can be made";
        GTEST_SKIP() << "!!! NOT RUN: cannot hide /proc here; run as root to test it";
    }
    const QByteArray out = program.readAllStandardOutput();
    EXPECT_EQ(program.exitCode(), 0) << out.toStdString();
    const TPdfText pdf = ReadPdf(path);
    EXPECT_TRUE(pdf.errors.isEmpty()) << pdf.errors.toStdString();
    // The count the helper printed equals the PDF's pages, so the whole report reached the file
    // without /proc.
    EXPECT_EQ(out, QByteArray("printed ") + QByteArray::number(pdf.pages.size()) + "\n");
}

// A print leaves alone the pages a run is still writing in its folder, from
// a PID namespace of its own under a number no process has here.
TEST(HtmlViewPrint, APrintLeavesThePagesOfARunElsewhere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QProcess ended, first;
    // A process that has already ended gives gone, a number that no process in this namespace has
    // now.
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(10000));
    const QString gone = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    // In the new PID namespace the shell sets the last PID to gone - 1, so the next process made
    // there gets the number gone; a failed write exits with 77.
    first.start(QStringLiteral("unshare"),
                {QStringLiteral("--pid"), QStringLiteral("--mount-proc"), QStringLiteral("--kill-child"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("echo $(($1 - 1)) >/proc/sys/kernel/ns_last_pid || exit 77; \"$0\" print \"$2\""),
                 QStringLiteral(TREVIN_PRINTING_EXIT), gone, path});
    QByteArray out;
    while (!out.contains("printing\n") && first.waitForReadyRead(60000))
        out += first.readAllStandardOutput();
    // No output with exit 1 or 77 means that unshare or the PID write failed, so no namespace can
    // be made here.
    if (out.isEmpty() && (first.exitCode() == 1 || first.exitCode() == 77)) {
        if (!qEnvironmentVariableIsEmpty("TREVIN_REQUIRE_MOUNT"))
            FAIL() << "TREVIN_REQUIRE_MOUNT is set but no PID namespace can be made";
        GTEST_SKIP() << "!!! NOT RUN: cannot make a PID namespace here; run as root to test it";
    }
    // The first run now stands at page 3, with its pages beside report.pdf.
    ASSERT_EQ(out, "printing\n");
    THTMLViewer view;
    view.LoadFromString(Lines(50));
    PrintToPdf(dir.filePath(QStringLiteral("next.pdf")));
    // This print in the same folder must finish without touching the first run's pages, though no
    // process here has the first run's number.
    EXPECT_TRUE(view.Print(1, 100));
    first.write("\n");
    ASSERT_TRUE(first.waitForFinished(60000));
    // The newline lets the first run go on; its page count matching its PDF shows that its pages
    // survived the second print.
    EXPECT_EQ(first.readAllStandardOutput(), "printed " + QByteArray::number(ReadPdf(path).pages.size()) + "\n");
}

TEST(HtmlView, AOnePercentColumnKeepsItsWordsWhole)
{
    THTMLViewer view;
    view.LoadFromString(QStringLiteral("<table width=\"100%\"><tr><td width=\"1%\"><b>Вид деятельности</b></td>"
                                       "<td>Продажа: Электротовары</td></tr></table>"));
    // A fixed width, and the document size asked for, lay the table out before its lines are read.
    view.document()->setTextWidth(600);
    view.document()->documentLayout()->documentSize();
    QTextFrame *root = view.document()->rootFrame();
    ASSERT_FALSE(root->childFrames().isEmpty());
    auto *table = qobject_cast<QTextTable *>(root->childFrames().first());
    ASSERT_NE(table, nullptr);
    const QTextBlock caption = table->cellAt(0, 0).firstCursorPosition().block();
    EXPECT_EQ(caption.text(), QStringLiteral("Вид деятельности"));
    // Two words make at most two lines; more would mean a word broken in the narrow column.
    EXPECT_LE(caption.layout()->lineCount(), 2);
}

TEST(Dialogs, HookAnswersOnTheDialogObject)
{
    // The hook answers in place of the dialog: Execute returns what the hook returns, and the
    // fields it set stay on the object.
    SetSaveDialogHook([](TSaveDialog &d) {
        d.FileName = d.InitialDir + QStringLiteral("/a.htm");
        return true;
    });
    TSaveDialog save;
    save.InitialDir = QStringLiteral("/tmp");
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, QStringLiteral("/tmp/a.htm"));
    SetSaveDialogHook({});

    SetPrintDialogHook([](TPrintDialog &d) {
        d.PrintRange = prPageNums;
        d.FromPage = 2;
        // Even with false returned, the fields the hook set must remain.
        return false;
    });
    TPrintDialog print;
    EXPECT_FALSE(print.Execute());
    EXPECT_EQ(print.FromPage, 2);
    SetPrintDialogHook({});
}

TEST(MetaFilePrinter, StoppedLayoutsRunOneAtATimeAndTheProgramEndsWithoutThem)
{
    // Ten layouts that would run a minute each, stopped one after another.
    QProcess program;
    program.setProgram(QStringLiteral(TREVIN_PRINTING_EXIT));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray out;
    const QDeadlineTimer started(60000);
    // Reads until the helper says "closing", ends, or a minute passes; timing starts only then.
    while (!out.contains("closing\n") && !started.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        out += program.readAllStandardOutput();
    }
    // What the user waits for once the program has been told to close.
    QElapsedTimer closing;
    closing.start();
    const bool ended = program.waitForFinished(20000);
    const qint64 took = closing.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    out += program.readAllStandardOutput();
    // "most 1": no stopped layout ran alongside another.
    EXPECT_TRUE(out.contains("most 1\n")) << out.toStdString();
    ASSERT_TRUE(out.contains("closing\n")) << out.toStdString();
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Each layout would run a minute, yet the end must come within the stopped-layout wait and 4 s
    // more.
    EXPECT_LT(took, TMetaFilePrinter::StoppedLayoutWaitMs + 4000);
}

TEST(HtmlViewPrint, APrintedPageUsesOnlyRegularFilesOfItsOwnFolder)
{
    QTemporaryDir folder;
    QTemporaryDir working; // the working folder while the page is printed
    ASSERT_TRUE(SavePicture(folder.filePath(QStringLiteral("red.png")), Qt::red));
    ASSERT_TRUE(SavePicture(working.filePath(QStringLiteral("blue.png")), Qt::blue));
    // A picture beyond the size a page may read, sparse on the disk.
    ASSERT_TRUE(SavePicture(folder.filePath(QStringLiteral("big.png")), Qt::red));
    {
        QFile big(folder.filePath(QStringLiteral("big.png")));
        // One byte over the limit; resize extends the file without writing its body.
        ASSERT_TRUE(big.resize(THTMLViewer::MaxPageFileSize + 1));
    }
    TFifo fifo(folder.filePath(QStringLiteral("pipe.png")));
    ASSERT_TRUE(fifo.Made());
    const QString page = folder.filePath(QStringLiteral("page.html"));
    struct TWorkingFolder {
        const QString saved = QDir::currentPath();
        ~TWorkingFolder() { QDir::setCurrent(saved); }
    } restore;
    // Relative names must not be found in the working folder, which holds only blue.png.
    ASSERT_TRUE(QDir::setCurrent(working.path()));

    // Only the folder's red picture may ever show; blue is the working
    // folder's.
    struct Case {
        QString src;
        bool fromFile;
        bool shown;
    };
    // Red from the page's folder shows by a relative or a full name; blue from the working folder,
    // the FIFO and the big file never show; a page from a string has no folder, so even the full
    // name of red.png shows nothing.
    const Case cases[] = {
        {QStringLiteral("red.png"), true, true},    {folder.filePath(QStringLiteral("red.png")), true, true},
        {QStringLiteral("blue.png"), true, false},  {working.filePath(QStringLiteral("blue.png")), true, false},
        {QStringLiteral("pipe.png"), true, false},  {folder.filePath(QStringLiteral("pipe.png")), true, false},
        {QStringLiteral("big.png"), true, false},   {folder.filePath(QStringLiteral("red.png")), false, false},
        {QStringLiteral("blue.png"), false, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        const QString html = QStringLiteral("<p>Картинка</p><img src=\"%1\"><p>после неё</p>").arg(c.src);
        THTMLViewer view;
        if (c.fromFile) {
            QFile file(page);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(html.toUtf8());
            file.close();
            ASSERT_TRUE(view.LoadFromFile(page));
        } else {
            view.LoadFromString(html);
        }
        // Laid out and printed at once, or given up after a bound.
        QElapsedTimer clock;
        clock.start();
        // A layout hung on a file is stopped after 10 s, and the check below then fails.
        view.OnPageEvent = [&](QObject *, int, bool &stop) { stop = clock.elapsed() > 10000; };
        TMetaFilePrinter pages;
        ASSERT_TRUE(view.PrintPreview(pages)) << c.src.toStdString();
        // Red pixels on the first laid-out page show whether the picture was drawn.
        const int reds = Pixels(pages, 0, qRgb(255, 0, 0));
        if (c.shown)
            EXPECT_GT(reds, 100) << c.src.toStdString();
        else
            EXPECT_EQ(reds, 0) << c.src.toStdString() << " " << c.fromFile;
        // Blue never shows, whatever the case.
        EXPECT_EQ(Pixels(pages, 0, qRgb(0, 0, 255)), 0) << c.src.toStdString() << " " << c.fromFile;
        const QString pdf = working.filePath(QStringLiteral("page%1.pdf").arg(i++));
        PrintToPdf(pdf);
        EXPECT_TRUE(view.Print(1, 1)) << c.src.toStdString();
        EXPECT_TRUE(QFile::exists(pdf));
        EXPECT_LT(clock.elapsed(), 10000);
    }
    // Nothing is left running that the program's end would wait for.
    EXPECT_TRUE(TMetaFilePrinter::WaitForStoppedLayouts(TMetaFilePrinter::StoppedLayoutWaitMs));
}

TEST(MetaFilePrinter, ALayoutThatFailsSaysSoAndKeepsNothing)
{
    // Each call makes a fresh document of 200 lines, enough for several pages.
    const TMetaFilePrinter::TDocumentBuilder fine = [] {
        auto *doc = new QTextDocument;
        doc->setHtml(Lines(200));
        return doc;
    };
    const struct {
        TMetaFilePrinter::TDocumentBuilder build;
        QString shown;
    } cases[] = {
        {[]() -> QTextDocument * { throw Exception(QStringLiteral("Лист не собран")); },
         QStringLiteral("Лист не собран")},
        {[]() -> QTextDocument * { throw std::bad_alloc(); }, QString::fromLatin1(std::bad_alloc().what())},
    };
    for (const auto &c : cases) {
        TMetaFilePrinter pages;
        // A good layout first, so that the failure below must also clear what was kept.
        ASSERT_TRUE(pages.Record(fine, *Printer(), {}));
        // The error reaches the default handler, as any error a job raises.
        QStringList shown;
        TApplication::SetExceptionHandler([&](const QString &text) { shown << text; });
        // DeliverSafely runs the layout, hands its exception to the handler and returns false.
        const bool handled = TApplication::DeliverSafely([&] { return pages.Record(c.build, *Printer(), {}); });
        TApplication::SetExceptionHandler(nullptr);
        EXPECT_FALSE(handled);
        // The handler sees the exception's own text, once: for bad_alloc that is its what().
        EXPECT_EQ(shown, QStringList{c.shown});
        EXPECT_EQ(pages.PageCount(), 0);
        EXPECT_EQ(pages.Document(), nullptr);
        // The recorder lays out the next page as ever, and hands it over to
        // the thread that asked for it.
        ASSERT_TRUE(pages.Record(fine, *Printer(), {}));
        EXPECT_GT(pages.PageCount(), 1);
        ASSERT_NE(pages.Document(), nullptr);
        // The document and its layout object both belong to this thread; otherwise the caller
        // could not use them.
        EXPECT_EQ(pages.Document()->thread(), QThread::currentThread());
        EXPECT_EQ(pages.Document()->documentLayout()->thread(), QThread::currentThread());
    }
}

TEST(HtmlViewPrint, AViewPrintsThePageItShows)
{
    QTemporaryDir dir;
    // Each file is written and closed at the end of the lambda, before the view loads it.
    const auto write = [&](const char *name, const QString &text) {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    write("first.html",
          QStringLiteral("<meta charset=\"utf-8\"><p>Первая страница</p><a href=\"second.html\">дальше</a>"));
    write("second.html", QStringLiteral("<meta charset=\"utf-8\"><p>Вторая страница</p>"));
    THTMLViewer view;
    struct Step {
        std::function<void()> action;
        QString printed;
    };
    const Step steps[] = {
        {[&] { view.LoadFromString(QStringLiteral("<p>Страница из текста</p>")); },
         QStringLiteral("Страница из текста")},
        {[&] { view.LoadFromFile(dir.filePath(QStringLiteral("first.html"))); }, QStringLiteral("Первая страница")},
        {[&] { view.setSource(QUrl(QStringLiteral("second.html"))); }, QStringLiteral("Вторая страница")},
        {[&] { view.LoadFromString(QStringLiteral("<p>Снова текст</p>")); }, QStringLiteral("Снова текст")},
    };
    for (const Step &step : steps) {
        step.action();
        ASSERT_TRUE(view.toPlainText().contains(step.printed)) << step.printed.toStdString();
        TMetaFilePrinter pages;
        ASSERT_TRUE(view.PrintPreview(pages));
        // The laid-out document must hold the text the view shows now, never a page loaded
        // earlier.
        EXPECT_TRUE(pages.Document()->toPlainText().contains(step.printed)) << step.printed.toStdString();
    }
}
