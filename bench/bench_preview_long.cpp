// bench_preview_long: a goods search, then "Предварительный просмотр" of all
// rows, as a user chooses it in the main window; against a baseline that
// builds the same rows' page and has Qt lay it out as one document. Runs of
// the program and of the baseline are interleaved, each in a process of its
// own, so that its peak memory is its own.
//   trevin_gencat --sqlite /tmp/trevin_200k.dat --goods 200000
//   trevin_gencat --sqlite /tmp/trevin_1m.dat --goods 1000000
//   bench_preview_long --sqlite /tmp/trevin_200k.dat [--runs 3] [--words ий,с,а] [--no-baseline]
// On the 200 000-goods catalogue "ий", "с" and "а" find about 10 000,
// 100 000 and 180 603 rows; "а" finds 901 519 in the 1 000 000-goods one.
// --rows N marks the first N rows of the result and prints the marked
// positions instead, so that a short report holds rows of the same kind as
// a long one (bench_preview_long --sqlite /tmp/trevin_1m.dat --rows 10000).
// For each word it prints: rows, pages, the whole preview (from the choice
// until it is shown) and the time per 1 000 rows, the layout's part of it
// (from the first "Разбивка на листы..."), seconds to the first "Лист N",
// the longest gap of the window's event loop from the choice until the
// preview is shown and closed again, peak memory, and memory before the
// choice and after the preview is closed; then min and median, and the
// ratios to the baseline.
// --page-back, once the preview is shown, goes to its last page and steps
// back half the pages, a step every 5 ms, as a user holding the button;
// it adds the seconds from the last step until the page shown can be
// drawn, and memory: the most while paging and what is left at its end.
//   bench_preview_long --sqlite F --print-file OUT.pdf --word а
// prints all rows to OUT.pdf through "Печать" instead, and says how many
// pages the print laid out, for pdfinfo and pdftotext to check.

#include "bench_search_common.h"

#include "components/DBGrid.h"
#include "components/PreviewForm.h"
#include "components/Progress.h"
#include "components/givLabel.h"
#include "data/connection.h"
#include "data/query.h"
#include "platform/dialogs.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "services/htmlpage.h"
#include "windows/main/main.h"
#include "windows/printset.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Figures of one run, in the order a child prints them.
struct TFigures {
    double rows = 0, pages = 0, totalMs = 0, layoutMs = 0, firstSheetMs = 0, longestGapMs = 0, peakMb = 0, beforeMb = 0,
           afterMb = 0, drawnMs = -1, pagingMb = -1, pagedMb = -1;
};
constexpr int FigureCount = 12;

double Mb(const char *key)
{
    return double(bench::StatusKb(key)) / 1024.0;
}

void Idle(int ms)
{
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
}

// The main window on the catalogue, with the goods search for word done.
TDBGrid *Search(TfrmMain &w, const QString &word)
{
    w.show();
    Idle(300); // the first idle moments' work (banner, freshness)
    auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("TreeView"));
    tree->setCurrentItem(tree->topLevelItem(0));
    w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"))->setEditText(word);
    w.findChild<QPushButton *>(QStringLiteral("btnFindGood"))->click();
    return w.findChild<TDBGrid *>(QStringLiteral("DBGrid1"));
}

// Marks the first n rows of the grid; all of them when n is 0.
int MarkFirst(TDBGrid *grid, int n)
{
    TDataSet *set = grid->DataSource()->DataSet();
    if (n <= 0)
        return set->RecordCount();
    int marked = 0;
    for (set->First(); !set->Eof() && marked < n; set->Next(), ++marked)
        grid->MarkedRows().SetCurrentRowMarked(true);
    set->First();
    return marked;
}

void Events(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (clock.elapsed() < ms);
}

// From the last page of the preview half-way back, a step every 5 ms; then
// how long until the page shown can be drawn, and memory while paging.
void PageBack(TPreviewForm &preview, TFigures &f)
{
    const TMetaFilePrinter &pages = preview.Pages();
    preview.LastPageSpeed->click();
    QElapsedTimer clock;
    clock.start();
    while (!pages.Ready(preview.CurrentPage()) && clock.elapsed() < 60000)
        Events(5);
    double most = Mb("VmRSS");
    for (int step = 0, steps = pages.PageCount() / 2; step < steps; ++step) {
        preview.PrevPageSpeed->click();
        Events(5);
        if (step % 16 == 0)
            most = std::max(most, Mb("VmRSS"));
    }
    clock.restart();
    while (!pages.Ready(preview.CurrentPage()) && clock.elapsed() < 60000)
        Events(2);
    f.drawnMs = double(clock.elapsed());
    Events(500);
    f.pagingMb = std::max(most, Mb("VmRSS"));
    f.pagedMb = Mb("VmRSS");
}

// One preview in this process; prints its figures on one line.
int Program(const searchbench::TTarget &target, const QString &word, const QString &printFile, int markRows,
            bool pageBack)
{
    searchbench::QuietMessages();
    QTemporaryDir dir;
    searchbench::WriteIni(dir.path(), target);
    TfrmMain w(dir.path());
    TDBGrid *grid = Search(w, word);
    const int rows = MarkFirst(grid, markRows);
    malloc_trim(0);
    const double beforeMb = Mb("VmRSS");

    QElapsedTimer clock;
    bool chosen = false, shown = false;
    qint64 last = 0, longest = 0, layoutAt = -1, firstSheet = -1, total = 0;
    int pages = 0;
    TFigures paging;
    QString where; // what the progress window said after the longest gap
    // Ticks of the event loop, whoever runs it; the gaps between them are
    // the time the window could not answer.
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *set = qobject_cast<TfrmPrintSet *>(modal); set && set->isVisible() && !chosen) {
            chosen = true;
            (markRows > 0 ? set->rbSelected : set->rbAll)->setChecked(true);
            clock.start();
            last = 0;
            set->BitBtn1->click();
            return;
        }
        if (!chosen || shown || !printFile.isEmpty())
            return;
        const qint64 now = clock.elapsed();
        const QString said = frmProgress && frmProgress->isVisible() ? frmProgress->givHTMLabel1->Lines().join(u' ')
                                                                     : QStringLiteral("no progress window");
        if (now - last > longest) {
            longest = now - last;
            where = said;
        }
        last = now;
        if (layoutAt < 0 && (said.contains(QStringLiteral("Разбивка")) || said.contains(QStringLiteral("Лист "))))
            layoutAt = now;
        if (firstSheet < 0 && said.contains(QStringLiteral("Лист ")))
            firstSheet = now;
        if (auto *preview = qobject_cast<TPreviewForm *>(modal); preview && preview->isVisible()) {
            shown = true;
            total = now;
            pages = preview->Pages().PageCount();
            if (pageBack)
                PageBack(*preview, paging);
            preview->close();
        }
    });
    tick.start();
    if (!printFile.isEmpty()) {
        // The last row, to be found on the file's last page.
        TDataSet *set = grid->DataSource()->DataSet();
        set->Last();
        QStringList texts;
        for (TField *field : set->Fields())
            texts << field->AsString();
        set->First();
        std::fprintf(stderr, "last row: %s\n", texts.join(QStringLiteral(" | ")).toUtf8().constData());
        SetPrintDialogHook([&](TPrintDialog &) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TPreviewForm *>(top))
                    pages = form->Pages().PageCount();
            Printer()->setOutputFormat(QPrinter::PdfFormat);
            Printer()->setOutputFileName(printFile);
            return true;
        });
        w.findChild<QToolButton *>(QStringLiteral("btnPrint"))->click();
        shown = true;
        total = clock.elapsed();
        std::fprintf(stderr, "printed %d pages to %s in %lld ms\n", pages, printFile.toUtf8().constData(), total);
    } else {
        w.findChild<QToolButton *>(QStringLiteral("btnPreview"))->click();
    }
    tick.stop();
    // Closing frees the laid-out pages: the window waits for that as well.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (shown && !pageBack && clock.elapsed() - total > longest) {
        longest = clock.elapsed() - total;
        where = QStringLiteral("closing");
    }
    TMetaFilePrinter::WaitForStoppedLayouts(10000);
    Idle(200);
    const double afterMb = Mb("VmRSS");
    std::fprintf(stderr, "longest gap before: %s\n", where.toUtf8().constData());
    // A report of one piece tells its sheets all at once, at its end.
    if (firstSheet < 0)
        firstSheet = total;
    std::printf("%d %d %lld %lld %lld %lld %.1f %.1f %.1f %.0f %.1f %.1f\n", rows, pages, total, total - layoutAt,
                firstSheet - layoutAt, longest, Mb("VmHWM"), beforeMb, afterMb, paging.drawnMs, paging.pagingMb,
                paging.pagedMb);
    return shown ? 0 : 1;
}

// The same rows' page built by the program's row routine, laid out by Qt
// as one document for the same printer.
int Baseline(const searchbench::TTarget &target, const QString &word, int markRows)
{
    searchbench::QuietMessages();
    QTemporaryDir dir;
    searchbench::WriteIni(dir.path(), target);
    TfrmMain w(dir.path());
    TDataSet *rows = Search(w, word)->DataSource()->DataSet();
    const int count = markRows > 0 ? std::min(markRows, rows->RecordCount()) : rows->RecordCount();
    TZConnection conn;
    bench::OpenSqlite(conn, target.sqliteFile);
    TZReadOnlyQuery scratch(&conn);
    malloc_trim(0);
    const double beforeMb = Mb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    QString head, foot, body = kGoodsTableHead, row;
    BuildHtmlPageHead(head);
    BuildHtmlPageFoot(foot);
    int walked = 0;
    for (rows->First(); !rows->Eof() && walked < count; rows->Next(), ++walked) {
        BuildGoodRowHtml(scratch, rows->FieldByName(QStringLiteral("cid")).AsInteger(),
                         rows->FieldByName(QStringLiteral("fid")).AsInteger(),
                         rows->FieldByName(QStringLiteral("adr_id")).AsInteger(),
                         rows->FieldByName(QStringLiteral("id")).AsLargeInt(), row);
        body += row;
    }
    body += QStringLiteral("</table>");
    const qint64 built = clock.elapsed();
    int pages = 0;
    {
        QTextDocument doc;
        QFont font(QStringLiteral("Verdana"));
        font.setPointSize(6);
        doc.setDefaultFont(font);
        doc.setHtml(head + body + foot);
        QPrinter &printer = *Printer();
        const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
        doc.documentLayout()->setPaintDevice(&printer);
        doc.setPageSize(area.size());
        pages = doc.pageCount();
    }
    const qint64 total = clock.elapsed();
    std::printf("%d %d %lld %lld -1 -1 %.1f %.1f %.1f -1 -1 -1\n", count, pages, total, total - built, Mb("VmHWM"),
                beforeMb, Mb("VmRSS"));
    return 0;
}

bool RunChild(QCoreApplication &app, const QString &mode, const QString &word, TFigures &f)
{
    QProcess child;
    QStringList args = app.arguments().mid(1);
    args << mode << QStringLiteral("--word") << word;
    child.start(app.applicationFilePath(), args);
    child.waitForFinished(-1);
    const QStringList v = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(u' ');
    const QByteArray said = child.readAllStandardError();
    if (child.exitCode() != 0 || v.size() != FigureCount) {
        std::fprintf(stderr, "bench_preview_long: the %s run failed: %s\n", mode.toUtf8().constData(),
                     said.right(2000).constData());
        return false;
    }
    double *out[] = {&f.rows,   &f.pages,    &f.totalMs, &f.layoutMs, &f.firstSheetMs, &f.longestGapMs,
                     &f.peakMb, &f.beforeMb, &f.afterMb, &f.drawnMs,  &f.pagingMb,     &f.pagedMb};
    for (int i = 0; i < FigureCount; ++i)
        *out[i] = v[i].toDouble();
    if (const qsizetype at = said.lastIndexOf("longest gap before: "); at >= 0)
        std::printf("  %s", said.mid(at).constData());
    return true;
}

// Every run's page count, "695/695/695".
QString PageCounts(const std::vector<TFigures> &all)
{
    QStringList counts;
    for (const TFigures &f : all)
        counts << QString::number(f.pages, 'f', 0);
    return counts.join(u'/');
}

std::pair<double, double> Col(const std::vector<TFigures> &all, double TFigures::*m)
{
    std::vector<double> v;
    for (const TFigures &f : all)
        v.push_back(f.*m);
    const bench::TSpread s = bench::Spread(v);
    return {s.min, s.median};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    searchbench::TTarget target;
    if (!searchbench::ParseTarget(argc, argv, target) || target.sqliteFile.isEmpty()) {
        std::fprintf(stderr, "usage: bench_preview_long --sqlite FILE [--runs N] [--words W1,W2] [--rows N] "
                             "[--page-back] [--no-baseline]\n");
        return 2;
    }
    const QStringList args = app.arguments();
    int runs = 3;
    QStringList words{QStringLiteral("а")};
    QString word;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--words"))
            words = args[i + 1].split(u',');
        else if (args[i] == QLatin1String("--word"))
            word = args[i + 1];
    }
    const qsizetype rowsAt = args.indexOf(QStringLiteral("--rows"));
    const int markRows = rowsAt > 0 && rowsAt + 1 < args.size() ? args[rowsAt + 1].toInt() : 0;
    const bool pageBack = args.contains(QStringLiteral("--page-back"));
    if (args.contains(QStringLiteral("--program")))
        return Program(target, word, QString(), markRows, pageBack);
    if (const qsizetype at = args.indexOf(QStringLiteral("--print-file")); at > 0 && at + 1 < args.size())
        return Program(target, word, args[at + 1], markRows, false);
    if (args.contains(QStringLiteral("--baseline")))
        return Baseline(target, word, markRows);
    const bool baseline = !args.contains(QStringLiteral("--no-baseline"));

    for (const QString &w : std::as_const(words)) {
        std::vector<TFigures> program, plain;
        for (int run = 0; run < runs; ++run) {
            TFigures f;
            if (!RunChild(app, QStringLiteral("--program"), w, f))
                return 1;
            program.push_back(f);
            std::printf("  run %d: %.0f rows, %.0f pages, preview %.0f ms (%.0f ms/1000 rows), layout %.0f ms, "
                        "first sheet %.1f s, longest gap %.0f ms, peak %.0f MB, %.0f MB before, %.0f MB after\n",
                        run + 1, f.rows, f.pages, f.totalMs, f.totalMs * 1000 / f.rows, f.layoutMs,
                        f.firstSheetMs / 1000, f.longestGapMs, f.peakMb, f.beforeMb, f.afterMb);
            if (pageBack)
                std::printf("  run %d: back %.0f pages, page shown drawn %.0f ms after the last step, %.0f MB at "
                            "most while paging, %.0f MB at its end\n",
                            run + 1, std::floor(f.pages / 2), f.drawnMs, f.pagingMb, f.pagedMb);
            if (!baseline)
                continue;
            if (!RunChild(app, QStringLiteral("--baseline"), w, f))
                return 1;
            plain.push_back(f);
            std::printf("  baseline %d: %.0f pages, %.0f ms (%.0f ms/1000 rows), layout %.0f ms, peak %.0f MB, "
                        "%.0f MB after\n",
                        run + 1, f.pages, f.totalMs, f.totalMs * 1000 / f.rows, f.layoutMs, f.peakMb, f.afterMb);
        }
        const auto [tmin, tmed] = Col(program, &TFigures::totalMs);
        const auto [lmin, lmed] = Col(program, &TFigures::layoutMs);
        const auto [smin, smed] = Col(program, &TFigures::firstSheetMs);
        const auto [gmin, gmed] = Col(program, &TFigures::longestGapMs);
        const auto [pmin, pmed] = Col(program, &TFigures::peakMb);
        std::vector<TFigures> kept;
        for (const TFigures &f : program)
            kept.push_back({0, 0, 0, 0, 0, 0, f.afterMb - f.beforeMb});
        const auto [kmin, kmed] = Col(kept, &TFigures::peakMb);
        const TFigures &any = program.front();
        std::printf("\"%s\": %.0f rows, %s pages (%.5f a row); min / median of %d runs: preview %.0f / %.0f ms, "
                    "%.0f / %.0f ms per 1000 rows, layout %.0f / %.0f ms, first sheet %.1f / %.1f s, longest gap "
                    "%.0f / %.0f ms, peak %.0f / %.0f MB, kept after close %.0f / %.0f MB\n",
                    w.toUtf8().constData(), any.rows, PageCounts(program).toUtf8().constData(), any.pages / any.rows,
                    runs, tmin, tmed, tmin * 1000 / any.rows, tmed * 1000 / any.rows, lmin, lmed, smin / 1000,
                    smed / 1000, gmin, gmed, pmin, pmed, kmin, kmed);
        if (pageBack) {
            const auto [dmin, dmed] = Col(program, &TFigures::drawnMs);
            const auto [mmin, mmed] = Col(program, &TFigures::pagingMb);
            const auto [emin, emed] = Col(program, &TFigures::pagedMb);
            std::printf("  paging back: page shown drawn %.0f / %.0f ms after the last step, %.0f / %.0f MB at most, "
                        "%.0f / %.0f MB at its end\n",
                        dmin, dmed, mmin, mmed, emin, emed);
        }
        if (!plain.empty()) {
            // The baseline's own walk reads row by row outside the program's
            // read transaction: only its layout is compared, with the
            // program's layout, and with the program's whole preview less
            // the page's building.
            const auto [bmin, bmed] = Col(plain, &TFigures::layoutMs);
            const auto [bpmin, bpmed] = Col(plain, &TFigures::peakMb);
            std::printf("  baseline: %s pages, layout %.0f / %.0f ms (%.0f / %.0f ms per 1000 rows), peak %.0f / "
                        "%.0f MB; program / baseline: layout %.2f / %.2f, peak %.2f / %.2f\n",
                        PageCounts(plain).toUtf8().constData(), bmin, bmed, bmin * 1000 / any.rows,
                        bmed * 1000 / any.rows, bpmin, bpmed, lmin / bmin, lmed / bmed, pmin / bpmin, pmed / bpmed);
        }
        std::fflush(stdout);
    }
    return 0;
}
