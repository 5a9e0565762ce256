// A long report laid out piece by piece: right past the length one
// document can hold, with one set of column widths, and a stop that stops.

#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "platform/reportsplit.h"
#include "pdfpages.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QPrinter>
#include <QTextDocument>
#include <QThread>

#include <array>
#include <atomic>
#include <cmath>
#include <random>

namespace {

// Small pieces, so that a report of a few thousand rows is many of them.
struct TSmallPieces {
    TSmallPieces(qsizetype piece = 24 * 1024, qsizetype whole = 32 * 1024)
        : m_piece(TMetaFilePrinter::PieceChars), m_whole(TMetaFilePrinter::WholeChars)
    {
        TMetaFilePrinter::PieceChars = piece;
        TMetaFilePrinter::WholeChars = whole;
    }
    ~TSmallPieces()
    {
        TMetaFilePrinter::PieceChars = m_piece;
        TMetaFilePrinter::WholeChars = m_whole;
    }
    qsizetype m_piece, m_whole;
};

// A table of rows so tall that three fill a page: the rows are cheap to
// lay out, and the report still runs past the positions one document can
// hold (2^25 printer dots). Every cell starts with a tall bar, so that a row
// goes to the next page whole. One row far down holds the longest word of
// its column.
struct TTallReport {
    static constexpr int PerPage = 3;
    int rows = 0;
    QString longWord = QStringLiteral("Сверхдлинноесловобезединогопробела");
    int longRow = 0;
    QStringList parts;

    explicit TTallReport(int rowCount)
    {
        rows = rowCount;
        longRow = rows - 4;
        const QPrinter &printer = *Printer();
        const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
        // A line of the bar is about 0.28 of the page.
        const QString bar = QStringLiteral("<span style=\"font-size:%1pt\">|</span>")
                                .arg(int(area.height() * 72.0 / printer.resolution() * 0.23));
        QString body = QStringLiteral("<table border=0 width=\"100%\" bgcolor=gray cellpadding=1 cellspacing=1>"
                                      "<tr bgcolor=white><td>Товар</td><td>Организация</td></tr>");
        for (int i = 1; i <= rows; ++i)
            body += QStringLiteral("<tr bgcolor=white><td>%1т%2 %3</td><td>%1о%2</td></tr>")
                        .arg(bar)
                        .arg(i)
                        .arg(i == longRow ? longWord : QStringLiteral("хлеб"));
        body += QStringLiteral("</table>");
        parts = {QStringLiteral("<p>Шапка отчёта</p>"), body, QStringLiteral("<p>Конец отчёта</p>")};
    }
    // The goods rows a page shows, by number.
    static QList<int> Rows(const QList<TDrawnText> &texts)
    {
        QList<int> rows;
        for (const TDrawnText &t : texts)
            if (t.text.startsWith(u'т'))
                rows << t.text.mid(1).section(u' ', 0, 0).toInt();
        return rows;
    }
};

// Where each run of text begins on a page, by the text it begins with.
qreal LeftOf(const QList<TDrawnText> &texts, const QString &start)
{
    for (const TDrawnText &t : texts)
        if (t.text.startsWith(start))
            return t.at.x();
    return -1;
}

} // namespace

TEST(ReportPieces, ALongTableGivesEveryRowOnTheRightPageInOneSetOfColumns)
{
    TSmallPieces small;
    const QPrinter &printer = *Printer();
    const int height = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    const int oldLimit = (1 << 25) / height; // pages one document can hold
    const TTallReport report(TTallReport::PerPage * (oldLimit + 2) - 1);
    THTMLViewer view;
    view.SetDefFontName(QStringLiteral("Verdana"));
    view.SetDefFontSize(6);
    view.SetPrintedPage(report.parts);
    TMetaFilePrinter pages;
    int steps = 0, told = 0;
    view.OnPageEvent = [&](QObject *, int page, bool &) {
        steps += page > told;
        told = std::max(told, page);
    };
    ASSERT_TRUE(view.PrintPreview(pages));

    // Three rows a page, every page full but the last.
    const int count = pages.PageCount();
    EXPECT_EQ(count, (report.rows + 2) / 3);
    EXPECT_GT(count, oldLimit);
    EXPECT_EQ(steps, count); // each page told as it was laid out
    for (int page : {0, 1, count / 2, count - 2, count - 1}) {
        QList<int> expected;
        for (int row = page * 3 + 1; row <= std::min(report.rows, page * 3 + 3); ++row)
            expected << row;
        EXPECT_EQ(TTallReport::Rows(DrawnTexts(pages, page)), expected) << "page " << page;
    }
    const QList<TDrawnText> first = DrawnTexts(pages, 0);
    const QList<TDrawnText> last = DrawnTexts(pages, count - 1);
    EXPECT_GE(LeftOf(first, QStringLiteral("Шапка")), 0);
    EXPECT_GE(LeftOf(last, QStringLiteral("Конец")), 0);

    // The columns stand where they stand on the first page, and the long
    // word far down fits its column whole.
    for (const QString &start : {QStringLiteral("т1 "), QStringLiteral("о1")}) {
        const qreal at = LeftOf(first, start);
        const QString there = start.left(1) + QString::number(report.rows);
        EXPECT_GE(at, 0);
        EXPECT_NEAR(LeftOf(last, there), at, 1.0) << there.toStdString();
    }
    bool whole = false;
    for (const TDrawnText &t : DrawnTexts(pages, (report.longRow - 1) / 3))
        whole = whole || t.text.contains(report.longWord);
    EXPECT_TRUE(whole) << "the long word was broken";
}

// A stop ends the layout's work within a small part of the layout's length,
// not only the wait for it.
TEST(ReportPieces, AStopEndsTheLayoutsWorkAtOnce)
{
    TSmallPieces small;
    const TTallReport report(8000);
    THTMLViewer view;
    view.SetPrintedPage(report.parts);
    QElapsedTimer clock;
    clock.start();
    {
        TMetaFilePrinter pages;
        ASSERT_TRUE(view.PrintPreview(pages));
    }
    ASSERT_TRUE(TMetaFilePrinter::WaitForStoppedLayouts(10000));
    const qint64 whole = clock.elapsed();
    ASSERT_GT(whole, 400) << "the report is too short to tell";

    view.OnPageEvent = [&](QObject *, int, bool &stop) { stop = clock.elapsed() > whole / 5; };
    clock.restart();
    TMetaFilePrinter pages;
    EXPECT_FALSE(view.PrintPreview(pages));
    const qint64 stopped = clock.elapsed();
    EXPECT_EQ(pages.PageCount(), 0);
    // The layout's thread ends by itself soon after.
    QElapsedTimer after;
    after.start();
    while (!TMetaFilePrinter::WaitForStoppedLayouts(10) && after.elapsed() < whole)
        QThread::msleep(5);
    EXPECT_LT(after.elapsed(), std::max<qint64>(whole / 4, 50)) << "stopped after " << stopped << " ms of " << whole;
}

// A column is as wide as its widest cell makes it in one document, however
// far down that cell is and whatever comes before it: cells the quick
// estimate cannot tell apart (the same letters, kerned otherwise) are
// measured. In any order of the rows, the pieces take the pages one
// document takes.
TEST(ReportPieces, ColumnsAreAsWideAsTheWholeTableMakesThemInAnyOrder)
{
    const QString tight = QStringLiteral("VAVAVAVAVAVA"), loose = QStringLiteral("VVVVVVAAAAAA");
    const QFont font(QStringLiteral("Verdana"), 6);
    const QFontMetricsF metrics(font, Printer());
    ASSERT_GT(metrics.horizontalAdvance(loose), metrics.horizontalAdvance(tight) + 1)
        << "the font kerns neither: the rows would not differ";
    const auto pagesOf = [](const QStringList &parts, qsizetype piece) {
        TSmallPieces small(piece, piece);
        THTMLViewer view;
        view.SetDefFontName(QStringLiteral("Verdana"));
        view.SetDefFontSize(6);
        view.SetPrintedPage(parts);
        TMetaFilePrinter pages;
        EXPECT_TRUE(view.PrintPreview(pages));
        return pages.PageCount();
    };
    enum { TightFirst, LooseFirst, Shuffled };
    for (int order : {TightFirst, LooseFirst, Shuffled}) {
        QStringList rows;
        for (int i = 0; i < 3000; ++i) {
            const bool isLoose = (order == LooseFirst) == (i < 1500);
            rows << QStringLiteral("<tr><td>т%1</td><td>%2 %1</td></tr>").arg(i).arg(isLoose ? loose : tight);
        }
        if (order == Shuffled)
            std::shuffle(rows.begin(), rows.end(), std::mt19937(7));
        const QStringList parts{QStringLiteral("<p>Шапка</p>"),
                                QStringLiteral("<table><tr><td>Товар</td><td>Код</td></tr>") + rows.join(QString()) +
                                    QStringLiteral("</table>"),
                                QString()};
        const int whole = pagesOf(parts, qsizetype(1) << 30);
        EXPECT_GT(whole, 10);
        EXPECT_EQ(pagesOf(parts, 24 * 1024), whole) << "order " << order;
    }
}

// The widths of a long table come from rows that hold each column's widest
// cell and widest unbreakable piece as Qt lays them out, at less than the
// cost of laying out a piece of it, also where per-letter widths cannot
// rank the cells (the same letters of three scripts in other orders, with
// ligatures and a mark); a stop ends that work at once.
TEST(ReportPieces, ColumnWidthsAreExactAndCostLessThanAPieceOfTheLayout)
{
    // A ligature and a mark in a few rows, which are the longest.
    const QString letters = QStringLiteral("AАΑVTТΤYУΥoоοeеaа"), rare = QStringLiteral("ffil") + QChar(0x301);
    std::mt19937 random(3);
    const auto shuffled = [&](int row, int size) {
        QString s = row % 50 == 0 ? letters + rare : letters;
        std::shuffle(s.begin(), s.end(), random);
        return s.left(size);
    };
    QList<std::array<QString, 2>> cells;
    QString body = QStringLiteral("<table><tr><td>Товар</td><td>Организация</td></tr>");
    for (int i = 0; i < 30000; ++i) {
        cells.append({shuffled(i, 22) + u' ' + shuffled(i, 9), shuffled(i, 22)});
        body += QStringLiteral("<tr><td>%1</td><td nowrap>%2</td></tr>").arg(cells.back()[0], cells.back()[1]);
    }
    body += QStringLiteral("</table>");
    const TReportUnits units = SplitReport(body);
    const QFont font(QStringLiteral("Verdana"), 6);
    QElapsedTimer clock;
    clock.start();
    const QList<int> rows = WidestRows(body, units, font, Printer());
    const qint64 widths = clock.restart();
    QTextDocument piece;
    piece.setDefaultFont(font);
    piece.setHtml(PieceHtml(QString(), body, QString(), units, 0, 1000));
    piece.documentLayout()->setPaintDevice(Printer());
    piece.setPageSize(Printer()->pageLayout().paintRectPixels(Printer()->resolution()).size());
    EXPECT_GT(piece.pageCount(), 5);
    const qint64 layout = clock.restart();
    EXPECT_LT(widths, layout) << "widths of 30 000 rows against the layout of 1 000";
    WidestRows(body, units, font, Printer(), [&] { return clock.elapsed() > 20; });
    EXPECT_LT(clock.elapsed(), 1000);

    // As a table cell lays its text out: unbroken, and broken anywhere.
    const auto laidOut = [&](const QString &text, bool nowrap) {
        QTextLayout line(text, font, Printer());
        QTextOption option;
        option.setWrapMode(nowrap ? QTextOption::ManualWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        line.setTextOption(option);
        line.beginLayout();
        line.createLine().setLineWidth(1e6);
        line.endLayout();
        return std::array<qreal, 2>{line.maximumWidth(), nowrap ? line.maximumWidth() : line.minimumWidth()};
    };
    for (int column : {0, 1})
        for (int measure : {0, 1}) {
            qreal widest = 0, chosen = 0;
            for (int row = 0; row < cells.size(); ++row) {
                const qreal w = laidOut(cells[row][column], column == 1)[measure];
                widest = std::max(widest, w);
                if (rows.contains(row))
                    chosen = std::max(chosen, w);
            }
            EXPECT_EQ(chosen, widest) << "column " << column << ", measure " << measure;
        }
}

namespace {

// A printed document that counts itself: those alive, and those made.
class TCountedPage : public QTextDocument
{
public:
    static inline std::atomic<int> alive = 0, made = 0;
    TCountedPage() { ++alive, ++made; }
    ~TCountedPage() override { --alive; }
};

} // namespace

// Paging back quickly from the last page: the pieces passed by are neither
// queued nor kept, and the page asked for last is laid out next.
TEST(ReportPieces, PagingBackKeepsOnlyThePiecesNearThePageShown)
{
    TSmallPieces small(8 * 1024, 8 * 1024);
    const TTallReport tall(1800);
    TPrintedReport report;
    report.parts = tall.parts;
    report.newDocument = [] { return new TCountedPage; };
    TMetaFilePrinter pages;
    ASSERT_TRUE(pages.Record(report, *Printer(), {}));
    const int count = pages.PageCount();
    ASSERT_EQ(count, 600);
    const auto waitReady = [&](int page) {
        QElapsedTimer clock;
        clock.start();
        while (!pages.Ready(page) && clock.elapsed() < 20000)
            QThread::msleep(2);
        return pages.Ready(page);
    };
    // From the last page half-way back, far quicker than pieces are laid out.
    const int last = count / 2;
    int most = 0;
    for (int page = count - 1; page >= last; --page) {
        pages.Ready(page); // as the page shown asks for its piece
        QThread::usleep(10);
        most = std::max<int>(most, TCountedPage::alive);
    }
    const int madeAtLastStep = TCountedPage::made;
    ASSERT_TRUE(waitReady(last));
    // A layout under way when the steps ended, the page's own, and one
    // begun after it: two documents each.
    EXPECT_LE(TCountedPage::made - madeAtLastStep, 6);
    QThread::msleep(100);
    most = std::max<int>(most, TCountedPage::alive);
    EXPECT_LE(most, 2 * 4 + 2) << "pieces kept while paging";
    EXPECT_EQ(TTallReport::Rows(DrawnTexts(pages, last)).value(0), 3 * last + 1);
}
