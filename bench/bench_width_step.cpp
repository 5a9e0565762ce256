// bench_width_step: how long a long table report waits for its column
// widths before the first sheet, against the whole layout, and the pages
// it gets against Qt laying the same page out as one document.
//   bench_width_step --save а /tmp/a.html --sqlite /tmp/trevin_200k.dat
// saves the printed goods rows of a search for "а" as the report's body;
//   bench_width_step --report /tmp/a.html --report kern --report mixed [--rows 200000] [--runs 3]
//                    [--other OTHER_BUILD/bench/bench_width_step] [--no-baseline]
// then measures each report: a saved body, or one generated of rows whose
// cells per-letter widths cannot rank ("kern": the same letters in other
// orders, told apart by kerning alone; "mixed": Latin, Cyrillic and Greek
// letters that look alike, mixed). Each run is a process of its own: the
// width step alone, then the preview (seconds to the first "Лист N" and to
// the whole layout, pages); runs of another build's bench (--other) and of
// Qt's one document are interleaved with them. Prints min / median and
// the ratios.

#include "bench_search_common.h"

#include "components/DBGrid.h"
#include "data/connection.h"
#include "data/query.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "platform/reportsplit.h"
#include "services/htmlpage.h"
#include "windows/main/main.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <random>
#include <vector>

namespace {

// A generated report: rows of five cells like the goods report's, whose
// texts are the same letters in other orders.
QString Generated(const QString &kind, int rows)
{
    const bool mixed = kind == QLatin1String("mixed");
    // Pairs a font kerns, Latin and Cyrillic; lookalikes of three scripts.
    const QString letters = mixed ? QStringLiteral("AАΑVTТΤYУΥoоοeеaа") : QStringLiteral("AAVVTTYYWWLLoeay");
    const QString firm = mixed ? QStringLiteral("ТTΤАAΑКKΚоoο") : QStringLiteral("ТТААУУГГДДКаоуег");
    std::mt19937 random(1);
    const auto shuffled = [&](QString s) {
        std::shuffle(s.begin(), s.end(), random);
        return s;
    };
    QString body = kGoodsTableHead;
    body.reserve(rows * 260);
    for (int i = 0; i < rows; ++i)
        body += QStringLiteral("<tr bgcolor=white><td valign=top>%1 %2</td><td valign=top align=right nowrap>%3 "
                               "руб</td><td valign=top>%4</td><td valign=top>г. %5, ул. %6 %7</td>"
                               "<td valign=top>%8</td></tr>")
                    .arg(shuffled(letters), shuffled(letters.left(8)), QString::number(100 + i % 900), shuffled(firm),
                         shuffled(firm.left(6)), shuffled(letters.left(10)), QString::number(i % 97),
                         QStringLiteral("(343) %1-%2").arg(200 + i % 700).arg(10 + i % 89));
    body += QStringLiteral("</table>");
    return body;
}

QString Body(const QString &report, int rows)
{
    if (report == QLatin1String("kern") || report == QLatin1String("mixed"))
        return Generated(report, rows);
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void Idle(int ms)
{
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
}

// The printed goods rows of a search for word, as the print builds them.
int Save(const searchbench::TTarget &target, const QString &word, const QString &path)
{
    searchbench::QuietMessages();
    QTemporaryDir dir;
    searchbench::WriteIni(dir.path(), target);
    TfrmMain w(dir.path());
    w.show();
    Idle(300);
    auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("TreeView"));
    tree->setCurrentItem(tree->topLevelItem(0));
    w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"))->setEditText(word);
    w.findChild<QPushButton *>(QStringLiteral("btnFindGood"))->click();
    TDataSet *rows = w.findChild<TDBGrid *>(QStringLiteral("DBGrid1"))->DataSource()->DataSet();
    TZConnection conn;
    bench::OpenSqlite(conn, target.sqliteFile);
    TZReadOnlyQuery scratch(&conn);
    QString body = kGoodsTableHead, row;
    int count = 0;
    for (rows->First(); !rows->Eof(); rows->Next(), ++count) {
        BuildGoodRowHtml(scratch, rows->FieldByName(QStringLiteral("cid")).AsInteger(),
                         rows->FieldByName(QStringLiteral("fid")).AsInteger(),
                         rows->FieldByName(QStringLiteral("adr_id")).AsInteger(),
                         rows->FieldByName(QStringLiteral("id")).AsLargeInt(), row);
        body += row;
    }
    body += QStringLiteral("</table>");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body.toUtf8()) < 0)
        return 1;
    std::fprintf(stderr, "%d rows saved to %s\n", count, path.toUtf8().constData());
    return 0;
}

// Figures of one run: pages, the width step alone, the first sheet, the
// whole layout (ms); -1 where a run has no such figure.
struct TFigures {
    double pages = 0, stepMs = -1, firstSheetMs = -1, layoutMs = 0;
};

int Program(const QString &body)
{
    const QFont font(QStringLiteral("Verdana"), 6);
    QElapsedTimer clock;
    clock.start();
    const QList<int> widest = WidestRows(body, SplitReport(body), font, Printer());
    const qint64 step = clock.elapsed();

    THTMLViewer view;
    SetPrintedReport(view, body);
    qint64 firstSheet = -1;
    view.OnPageEvent = [&](QObject *, int page, bool &) {
        if (page > 0 && firstSheet < 0)
            firstSheet = clock.elapsed();
    };
    TMetaFilePrinter pages;
    clock.restart();
    if (!view.PrintPreview(pages))
        return 1;
    const qint64 layout = clock.elapsed();
    std::fprintf(stderr, "%lld rows decide the widths\n", qint64(widest.size()));
    std::printf("%d %lld %lld %lld\n", pages.PageCount(), step, firstSheet, layout);
    return 0;
}

int Baseline(const QString &body)
{
    QString head, foot;
    BuildHtmlPageHead(head);
    BuildHtmlPageFoot(foot);
    QElapsedTimer clock;
    clock.start();
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Verdana"), 6));
    doc.setHtml(head + body + foot);
    QPrinter &printer = *Printer();
    doc.documentLayout()->setPaintDevice(&printer);
    doc.setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const int pages = doc.pageCount();
    std::printf("%d -1 -1 %lld\n", pages, clock.elapsed());
    return 0;
}

bool RunChild(const QString &program, QStringList args, TFigures &f)
{
    QProcess child;
    child.start(program, args);
    child.waitForFinished(-1);
    const QStringList v = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(u' ');
    if (child.exitCode() != 0 || v.size() != 4) {
        std::fprintf(stderr, "bench_width_step: %s %s failed: %s\n", program.toUtf8().constData(),
                     args.join(u' ').toUtf8().constData(), child.readAllStandardError().right(2000).constData());
        return false;
    }
    f = {v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble()};
    return true;
}

QString Summary(const std::vector<TFigures> &runs)
{
    QStringList pages;
    std::vector<double> step, sheet, layout, share;
    for (const TFigures &f : runs) {
        pages << QString::number(f.pages, 'f', 0);
        step.push_back(f.stepMs);
        sheet.push_back(f.firstSheetMs);
        layout.push_back(f.layoutMs);
        share.push_back(f.firstSheetMs * 100 / f.layoutMs);
    }
    const bench::TSpread s = bench::Spread(step), fs = bench::Spread(sheet), l = bench::Spread(layout),
                         p = bench::Spread(share);
    if (runs.front().stepMs < 0)
        return QStringLiteral("%1 pages, layout %2 / %3 ms").arg(pages.join(u'/')).arg(l.min).arg(l.median);
    return QStringLiteral("%1 pages, width step %2 / %3 ms, first sheet %4 / %5 ms (%6 / %7 % of the layout), "
                          "layout %8 / %9 ms")
        .arg(pages.join(u'/'))
        .arg(s.min)
        .arg(s.median)
        .arg(fs.min)
        .arg(fs.median)
        .arg(p.min, 0, 'f', 1)
        .arg(p.median, 0, 'f', 1)
        .arg(l.min)
        .arg(l.median);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    searchbench::QuietMessages();
    const QStringList args = app.arguments();
    const auto value = [&](const QString &name, const QString &otherwise = QString()) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args[at + 1] : otherwise;
    };
    const int rows = value(QStringLiteral("--rows"), QStringLiteral("200000")).toInt();
    if (const QString word = value(QStringLiteral("--save")); !word.isEmpty()) {
        searchbench::TTarget target;
        if (!searchbench::ParseTarget(argc, argv, target) || target.sqliteFile.isEmpty())
            return 2;
        return Save(target, word, args.value(args.indexOf(QStringLiteral("--save")) + 2));
    }
    if (const QString report = value(QStringLiteral("--program")); !report.isEmpty())
        return Program(Body(report, rows));
    if (const QString report = value(QStringLiteral("--baseline")); !report.isEmpty())
        return Baseline(Body(report, rows));

    QStringList reports;
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--report"))
            reports << args[i + 1];
    if (reports.isEmpty()) {
        std::fprintf(stderr, "usage: bench_width_step --report FILE|kern|mixed ... [--rows N] [--runs N] "
                             "[--other BENCH] [--no-baseline] | --save WORD FILE --sqlite CATALOGUE\n");
        return 2;
    }
    const int runs = value(QStringLiteral("--runs"), QStringLiteral("3")).toInt();
    const QString other = value(QStringLiteral("--other"));
    const bool baseline = !args.contains(QStringLiteral("--no-baseline"));
    const QString rowsArg = QString::number(rows);
    for (const QString &report : std::as_const(reports)) {
        std::vector<TFigures> mine, theirs, plain;
        for (int run = 0; run < runs; ++run) {
            TFigures f;
            const QStringList child{QStringLiteral("--rows"), rowsArg};
            if (!RunChild(app.applicationFilePath(), child + QStringList{QStringLiteral("--program"), report}, f))
                return 1;
            mine.push_back(f);
            if (!other.isEmpty()) {
                if (!RunChild(other, child + QStringList{QStringLiteral("--program"), report}, f))
                    return 1;
                theirs.push_back(f);
            }
            if (baseline) {
                if (!RunChild(app.applicationFilePath(), child + QStringList{QStringLiteral("--baseline"), report}, f))
                    return 1;
                plain.push_back(f);
            }
        }
        std::printf("%s, min / median of %d runs:\n  this build: %s\n", report.toUtf8().constData(), runs,
                    Summary(mine).toUtf8().constData());
        if (!theirs.empty()) {
            std::printf("  other build: %s\n", Summary(theirs).toUtf8().constData());
            std::vector<double> a, b, c, d;
            for (size_t i = 0; i < mine.size(); ++i) {
                a.push_back(mine[i].stepMs), b.push_back(theirs[i].stepMs);
                c.push_back(mine[i].firstSheetMs), d.push_back(theirs[i].firstSheetMs);
            }
            const bench::TSpread sa = bench::Spread(a), sb = bench::Spread(b), sc = bench::Spread(c),
                                 sd = bench::Spread(d);
            std::printf("  this / other: width step %.2f / %.2f, first sheet %.2f / %.2f\n", sa.min / sb.min,
                        sa.median / sb.median, sc.min / sd.min, sc.median / sd.median);
        }
        if (!plain.empty())
            std::printf("  one Qt document: %s\n", Summary(plain).toUtf8().constData());
        std::fflush(stdout);
    }
    return 0;
}
