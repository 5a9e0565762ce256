#include "platform/metafileprinter.h"

#include "platform/reportsplit.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// How often the page event is called while the layout runs.
constexpr int LayoutPollMs = 40;

// The printer's measures without the printer: the layout thread may outlive
// the printer it was started for.
class TPrinterMetrics : public QPaintDevice
{
public:
    explicit TPrinterMetrics(const QPaintDevice &printer)
        : m_width(printer.width()), m_height(printer.height()), m_widthMM(printer.widthMM()),
          m_heightMM(printer.heightMM()), m_dpiX(printer.logicalDpiX()), m_dpiY(printer.logicalDpiY()),
          m_physicalDpiX(printer.physicalDpiX()), m_physicalDpiY(printer.physicalDpiY()), m_depth(printer.depth()),
          m_colours(printer.colorCount())
    {}
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_width;
        case PdmHeight: return m_height;
        case PdmWidthMM: return m_widthMM;
        case PdmHeightMM: return m_heightMM;
        case PdmNumColors: return m_colours;
        case PdmDepth: return m_depth;
        case PdmDpiX: return m_dpiX;
        case PdmDpiY: return m_dpiY;
        case PdmPhysicalDpiX: return m_physicalDpiX;
        case PdmPhysicalDpiY: return m_physicalDpiY;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int m_width, m_height, m_widthMM, m_heightMM, m_dpiX, m_dpiY, m_physicalDpiX, m_physicalDpiY, m_depth, m_colours;
};

} // namespace

namespace {

constexpr int NoPiece = -1;

// The body table of a laid-out piece, or the top-level table of a unit:
// the tables of the report's head come first in the first piece.
QTextTable *TopTable(QTextDocument &doc, int index)
{
    const QList<QTextFrame *> frames = doc.rootFrame()->childFrames();
    return index >= 0 && index < frames.size() ? qobject_cast<QTextTable *>(frames[index]) : nullptr;
}

int TopTables(const QString &html)
{
    const TReportUnits units = SplitReport(html);
    return units.table ? 1 : units.Count();
}

// What the move of an object between threads posted for its timers, handled
// before the object is used or freed where it now is.
void TakeOver(QTextDocument *doc)
{
    QCoreApplication::sendPostedEvents(doc, QEvent::MetaCall);
    for (QObject *child : doc->findChildren<QObject *>())
        QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
}

} // namespace

struct TMetaFilePrinter::TPiece {
    int first = 0; // units laid out together
    int last = 0;
    int firstPage = 0; // of the report
    int pages = 0;     // the full pages kept from it
    // A run of cards goes on where the previous piece left it: its first
    // card starts this far down the page, and the pages before the one the
    // previous piece did not fill are skipped.
    qreal spacer = 0;
    int skip = 0;
};

// One report's layout on a thread of its own. The text laid out there keeps
// font engines of that thread, and their FreeType faces go when the thread
// ends: a document drawn or measured after that crashes. So a laid-out
// piece is handed to the thread that asked for it, and its layout thread
// stays until every piece it handed over has come back to be freed.
struct TMetaFilePrinter::TLayoutJob {
    explicit TLayoutJob(const QPaintDevice &printer) : metrics(printer) {}
    TPrinterMetrics metrics; // outlives the documents laid out for it
    QSizeF pageSize;
    TPrintedReport report;
    TDocumentBuilder build;
    QThread *owner = nullptr;

    // The layout's own, until paginated is set; read-only after.
    TReportUnits units;
    QList<QTextLength> columns; // the table's widths, settled once for all pieces
    qreal settled = -1;
    int headTables = 0;
    bool whole = true; // the report is one piece
    std::vector<TPiece> pieces;

    QMutex mutex;
    QWaitCondition changed; // for either side
    int pages = 0;
    bool paginated = false;
    std::exception_ptr error;
    bool stop = false;     // the pagination is not wanted any more
    bool released = false; // nothing more is wanted
    std::deque<int> wanted;
    int laying = -1;                      // the piece being laid out again
    std::map<int, QTextDocument *> ready; // moved to owner, not yet taken
    QList<QTextDocument *> returned;      // moved back to be freed here
    int handedOver = 0;

    void Run();
    void Paginate();
    bool Stopped()
    {
        QMutexLocker lock(&mutex);
        return stop;
    }
    // The piece in html laid out; widths go to its table bodyTable among
    // the top-level frames.
    QTextDocument *LayOut(const QString &html, qreal settle, const QList<QTextLength> &widths, int bodyTable,
                          qreal spacer = 0);
    qreal spacerOffset = -1; // what comes above a spacer's first card besides the spacer
    QTextDocument *LayOutPiece(const TPiece &piece);
    void SettleColumns();
    // Where the piece is cut: the pages it keeps, and where next begins;
    // false when it cannot be cut and keeps all its pages.
    bool Cut(QTextDocument &doc, TPiece &piece, int pageCount, TPiece &next);
    void HandOver(int piece, QTextDocument *doc);
};

QTextDocument *TMetaFilePrinter::TLayoutJob::LayOut(const QString &html, qreal settle, const QList<QTextLength> &widths,
                                                    int bodyTable, qreal spacer)
{
    // Parsed and made ready apart, then laid out in one pass: a document
    // given its page size after its text lays a long table out twice.
    std::unique_ptr<QTextDocument> parsed(report.newDocument());
    parsed->setHtml(html);
    if (report.prepare)
        report.prepare(*parsed, settle);
    if (QTextTable *table = widths.isEmpty() ? nullptr : TopTable(*parsed, bodyTable);
        table && table->columns() == widths.size()) {
        QTextTableFormat format = table->format();
        format.setColumnWidthConstraints(widths);
        table->setFormat(format);
    }
    if (spacer > 0) {
        // A line of exactly that height above the first card.
        QTextCursor cursor(parsed.get());
        QTextBlockFormat format;
        format.setLineHeight(spacer * 96.0 / metrics.logicalDpiY(), QTextBlockFormat::FixedHeight);
        format.setTopMargin(0);
        format.setBottomMargin(0);
        cursor.insertBlock(format);
        cursor.movePosition(QTextCursor::Start);
        cursor.setBlockFormat(format);
        cursor.insertText(QString(QChar(0x200B)));
    }
    std::unique_ptr<QTextDocument> doc(report.newDocument());
    doc->documentLayout()->setPaintDevice(&metrics);
    doc->setPageSize(pageSize);
    QTextCursor(doc.get()).insertFragment(QTextDocumentFragment(parsed.get()));
    parsed.reset();
    doc->pageCount(); // the whole layout, here
    return doc.release();
}

QTextDocument *TMetaFilePrinter::TLayoutJob::LayOutPiece(const TPiece &piece)
{
    if (build) {
        std::unique_ptr<QTextDocument> doc(build());
        if (!doc)
            throw std::logic_error("no page to lay out");
        doc->documentLayout()->setPaintDevice(&metrics);
        doc->setPageSize(pageSize);
        doc->pageCount();
        return doc.release();
    }
    const QStringList &parts = report.parts;
    if (whole)
        return LayOut(parts.join(QString()), -1, {}, 0);
    const QString html = PieceHtml(parts.value(0), parts.value(1), parts.value(2), units, piece.first, piece.last);
    if (spacerOffset < 0) // the document's own margin, at first
        spacerOffset = report.newDocument ? 4.0 * metrics.logicalDpiY() / 96.0 : 0;
    const qreal spacer = piece.spacer > 0 ? std::max<qreal>(0, piece.spacer - spacerOffset) : 0;
    return LayOut(html, settled, columns, piece.first == 0 ? headTables : 0, spacer);
}

void TMetaFilePrinter::TLayoutJob::SettleColumns()
{
    // The widths Qt gives the whole table follow from the widest cells of
    // each column: a table of the header and the rows that hold them is
    // laid out, and its widths are given to every piece.
    const QString &body = report.parts.value(1);
    std::unique_ptr<QTextDocument> like(report.newDocument());
    const QList<int> rows = WidestRows(body, units, like->defaultFont(), &metrics, [this] { return Stopped(); });
    like.reset();
    QString html = body.mid(units.tableBegin, units.Begin(0) - units.tableBegin);
    for (int row : rows)
        html += QStringView(body).mid(units.Begin(row), units.End(row) - units.Begin(row));
    html += QLatin1String("</table>");

    // Where each column's text begins and how wide it may run.
    const auto measure = [](QTextDocument &doc, QList<qreal> &lefts, QList<qreal> &widths) {
        QTextTable *table = TopTable(doc, 0);
        if (!table)
            return false;
        lefts.fill(-1, table->columns());
        widths.fill(-1, table->columns());
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (lefts[c] >= 0 || cell.column() != c || cell.columnSpan() != 1)
                    continue;
                const QRectF rect = doc.documentLayout()->blockBoundingRect(cell.firstCursorPosition().block());
                lefts[c] = rect.left();
                widths[c] = rect.width();
            }
        return !lefts.contains(-1);
    };
    std::unique_ptr<QTextDocument> probe(LayOut(html, settled, {}, 0));
    QList<qreal> lefts, widths;
    if (!measure(*probe, lefts, widths))
        return; // a column with no cell of its own keeps Qt's widths
    // The constraint is in pixels of 96 to the inch and lands on the
    // column with the table's padding and spacing: the first guess is
    // corrected by what it gave.
    const qreal scale = 96.0 / metrics.logicalDpiX();
    QList<qreal> given(widths.size());
    for (int c = 0; c < widths.size(); ++c)
        given[c] = widths[c] * scale;
    QList<QTextLength> fixed;
    for (int pass = 0; pass < 4; ++pass) {
        fixed.clear();
        for (qreal w : std::as_const(given))
            fixed.append(QTextLength(QTextLength::FixedLength, w));
        probe.reset(LayOut(html, settled, fixed, 0));
        QList<qreal> gotLefts, gotWidths;
        if (!measure(*probe, gotLefts, gotWidths))
            return;
        qreal off = 0;
        for (int c = 0; c < widths.size(); ++c) {
            off = std::max(off, std::abs(gotLefts[c] - lefts[c]));
            off = std::max(off, std::abs(gotWidths[c] - widths[c]));
            given[c] += (widths[c] - gotWidths[c]) * scale;
        }
        if (off < 0.5)
            break;
    }
    columns = fixed;
}

bool TMetaFilePrinter::TLayoutJob::Cut(QTextDocument &doc, TPiece &piece, int pageCount, TPiece &next)
{
    const qreal height = pageSize.height();
    const int offset = piece.first == 0 ? headTables : 0;
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    // Where a unit begins and ends, in the piece's dots.
    const auto span = [&](int unit, qreal &top, qreal &bottom) {
        if (units.table) {
            QTextTable *table = TopTable(doc, offset);
            const int row = table ? table->rows() - (piece.last - unit) : -1;
            if (row < 0)
                return false;
            top = layout->blockBoundingRect(table->cellAt(row, 0).firstCursorPosition().block()).top();
            bottom = top;
            for (int c = 0; c < table->columns(); ++c)
                bottom = std::max(
                    bottom, layout->blockBoundingRect(table->cellAt(row, c).lastCursorPosition().block()).bottom());
            return true;
        }
        QTextTable *table = TopTable(doc, offset + unit - piece.first);
        if (!table)
            return false;
        const QRectF rect = layout->frameBoundingRect(table);
        top = rect.top();
        bottom = rect.bottom();
        return true;
    };
    const auto page = [height](qreal y) { return int(y / height); };
    if (units.table) {
        // Rows: the pages before the first row that begins a page and that
        // all rows before it have ended by; the next piece begins with that
        // row, on a page of its own.
        for (int unit = piece.last - 1; unit > piece.first; --unit) {
            qreal top, bottom, beforeTop, beforeBottom;
            if (!span(unit, top, bottom) || !span(unit - 1, beforeTop, beforeBottom))
                return false;
            const int start = page(top);
            if (start >= 1 && start < pageCount && page(std::max(beforeTop, beforeBottom - 1)) < start) {
                piece.pages = start;
                next.first = unit;
                return true;
            }
        }
        return false;
    }
    // Cards run on from one page to the next: all pages but the last are
    // kept, and the next piece begins with the first card that reaches the
    // last page, as far down its page as it stood here.
    const int last = pageCount - 1;
    if (last - piece.skip < 1)
        return false;
    int unit = piece.last - 1;
    qreal top = 0;
    for (int u = piece.last - 1; u >= piece.first; --u) {
        qreal t, b;
        if (!span(u, t, b))
            return false;
        if (page(std::max(t, b - 1)) < last)
            break;
        unit = u, top = t;
    }
    // At least a page is kept each time, so a card longer than a piece is
    // laid out again from its start, but the report goes on.
    piece.pages = last - piece.skip;
    next.first = unit;
    next.spacer = top - page(top) * height;
    next.skip = last - page(top);
    return true;
}

void TMetaFilePrinter::TLayoutJob::HandOver(int piece, QTextDocument *doc)
{
    QMutexLocker lock(&mutex);
    if (released) { // no one takes it any more
        lock.unlock();
        delete doc;
        return;
    }
    // Only the thread an object belongs to may give it away.
    doc->moveToThread(owner);
    ready[piece] = doc;
    ++handedOver;
    changed.wakeAll();
}

void TMetaFilePrinter::TLayoutJob::Paginate()
{
    if (build) {
        std::unique_ptr<QTextDocument> doc(LayOutPiece({}));
        const int count = doc->pageCount();
        pieces.push_back({0, 0, 0, count});
        {
            QMutexLocker lock(&mutex);
            pages = count;
        }
        HandOver(0, doc.release());
        return;
    }
    if (report.parts.size() == 1) // a page as a whole: its body is all of it
        report.parts = QStringList{QString(), report.parts.first(), QString()};
    const QString &body = report.parts.value(1);
    units = SplitReport(body);
    whole = units.Count() < 2 || body.size() <= WholeChars;
    if (whole) {
        std::unique_ptr<QTextDocument> doc(LayOutPiece({}));
        const int count = doc->pageCount();
        pieces.push_back({0, units.Count(), 0, count});
        {
            QMutexLocker lock(&mutex);
            pages = count;
        }
        HandOver(0, doc.release());
        return;
    }
    headTables = TopTables(report.parts.value(0));
    if (units.table) {
        SettleColumns();
    } else if (report.measure) {
        // Whatever the pieces must share is measured over all of them
        // first: the text alone, without a layout.
        qreal widest = 0;
        for (int first = 0; first < units.Count() && !Stopped();) {
            int last = first;
            for (qsizetype chars = 0; last < units.Count() && chars < PieceChars; ++last)
                chars += units.End(last) - units.Begin(last);
            std::unique_ptr<QTextDocument> parsed(report.newDocument());
            parsed->setHtml(PieceHtml(QString(), body, QString(), units, first, last));
            widest = std::max(widest, report.measure(*parsed));
            first = last;
        }
        settled = widest;
    }
    int firstPage = 0;
    TPiece piece;
    while (piece.first < units.Count()) {
        if (Stopped())
            return;
        piece.firstPage = firstPage;
        piece.last = piece.first;
        for (qsizetype chars = 0; piece.last < units.Count() && chars < PieceChars; ++piece.last)
            chars += units.End(piece.last) - units.Begin(piece.last);
        std::unique_ptr<QTextDocument> doc(LayOutPiece(piece));
        if (piece.spacer > 0) {
            // The first card must stand where it stood: what besides the
            // spacer comes above it is learnt once.
            QTextTable *table = TopTable(*doc, 0);
            const qreal off = table ? doc->documentLayout()->frameBoundingRect(table).top() - piece.spacer : 0;
            if (std::abs(off) > 0.25) {
                spacerOffset += off;
                doc.reset(LayOutPiece(piece));
            }
        }
        const int count = doc->pageCount();
        TPiece next;
        next.first = units.Count();
        piece.pages = count - piece.skip;
        if (piece.last < units.Count() && !Cut(*doc, piece, count, next)) {
            next.first = piece.last; // nothing to cut at: the next piece starts a page
            piece.pages = count - piece.skip;
        }
        pieces.push_back(piece);
        firstPage += piece.pages;
        {
            QMutexLocker lock(&mutex);
            pages = firstPage;
            changed.wakeAll();
        }
        if (pieces.size() == 1)
            HandOver(0, doc.release()); // the first page is shown first
        piece = next;
    }
}

void TMetaFilePrinter::TLayoutJob::Run()
{
    try {
        Paginate();
    } catch (...) {
        error = std::current_exception();
    }
    QMutexLocker lock(&mutex);
    paginated = true;
    changed.wakeAll();
    // Pieces are laid out again as their pages are wanted, until the
    // printer lets go and every piece handed over has come back.
    while (true) {
        if (!returned.isEmpty()) {
            const QList<QTextDocument *> back = std::exchange(returned, {});
            handedOver -= int(back.size());
            lock.unlock();
            for (QTextDocument *doc : back) {
                TakeOver(doc);
                delete doc;
            }
            lock.relock();
            continue;
        }
        if (released && handedOver == 0)
            break;
        if (!released && !error && !wanted.empty()) {
            const int piece = wanted.front();
            wanted.pop_front();
            if (ready.count(piece)) // asked twice
                continue;
            laying = piece;
            lock.unlock();
            QTextDocument *doc = nullptr;
            try {
                doc = LayOutPiece(pieces[size_t(piece)]);
            } catch (...) {
                // Laid out once already; should it fail now, the page stays blank.
            }
            if (doc)
                HandOver(piece, doc);
            lock.relock();
            laying = -1;
            if (!doc) {
                ready[piece] = nullptr;
                changed.wakeAll();
            }
            continue;
        }
        changed.wait(&mutex);
    }
}

namespace {

// Layouts no one waits for: a piece being laid out cannot be interrupted,
// so a stopped layout ends on its own once that piece is done, and a
// finished one once its pieces have come back. The GUI thread's; each is
// freed once it has ended.
QList<QPointer<QThread>> &StoppedLayouts()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

void Abandon(QThread *thread)
{
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) // ended before it was connected
        thread->deleteLater();
    StoppedLayouts().append(thread);
}

// Pieces kept at hand, and pictures of pages shown.
constexpr int KeptPieces = 2;
constexpr int KeptPictures = 8;

} // namespace

bool TMetaFilePrinter::WaitForStoppedLayouts(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QPointer<QThread>> &threads = StoppedLayouts();
    while (!threads.isEmpty()) {
        QThread *thread = threads.first();
        if (thread && !thread->wait(deadline))
            return false;
        threads.removeFirst();
        delete thread;
    }
    return true;
}

TMetaFilePrinter::TMetaFilePrinter() = default;

TMetaFilePrinter::~TMetaFilePrinter()
{
    Clear();
}

void TMetaFilePrinter::Clear()
{
    if (m_thread) {
        // The documents go back to the thread that laid them out: their
        // layout still refers to that thread's fonts, and they are freed
        // there while this thread goes on. The program's end waits for it
        // as for a stopped layout.
        QMutexLocker lock(&m_job->mutex);
        for (auto &[piece, doc] : m_docs)
            if (doc) {
                doc->moveToThread(m_thread.get());
                m_job->returned.append(doc);
            }
        for (auto &[piece, doc] : m_job->ready)
            if (doc) {
                doc->moveToThread(m_thread.get());
                m_job->returned.append(doc);
            }
        m_job->ready.clear();
        m_job->wanted.clear();
        m_job->stop = true;
        m_job->released = true;
        m_job->changed.wakeAll();
        lock.unlock();
        Abandon(m_thread.release());
    }
    m_docs.clear();
    m_job.reset();
    m_pageCount = 0;
    m_resolution = 0;
    m_pictures.clear();
    m_pictureOrder.clear();
}

bool TMetaFilePrinter::LaidOutFor(const QPrinter &printer) const
{
    if (!m_job || m_pageCount == 0)
        return false;
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect paper = layout.fullRectPixels(dpi);
    const QRect area = layout.paintRectPixels(dpi);
    return dpi == m_resolution && paper.width() == PaperWidth && paper.height() == PaperHeight &&
           area.left() - paper.left() == OffsetX && area.top() - paper.top() == OffsetY && area.width() == PageWidth &&
           area.height() == PageHeight && printer.logicalDpiX() == PixelsPerInchX &&
           printer.logicalDpiY() == PixelsPerInchY;
}

bool TMetaFilePrinter::Record(TDocumentBuilder build, QPrinter &printer, const TPageStep &step)
{
    return Start(std::move(build), {}, printer, step);
}

bool TMetaFilePrinter::Record(TPrintedReport report, QPrinter &printer, const TPageStep &step)
{
    return Start({}, std::move(report), printer, step);
}

bool TMetaFilePrinter::Start(TDocumentBuilder build, TPrintedReport report, QPrinter &printer, const TPageStep &step)
{
    Clear();
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect paper = layout.fullRectPixels(dpi);
    const QRect area = layout.paintRectPixels(dpi);
    PaperWidth = paper.width();
    PaperHeight = paper.height();
    OffsetX = area.left() - paper.left();
    OffsetY = area.top() - paper.top();
    PageWidth = area.width();
    PageHeight = area.height();
    PixelsPerInchX = printer.logicalDpiX();
    PixelsPerInchY = printer.logicalDpiY();

    bool stop = false;
    if (step)
        step(0, stop);
    if (stop)
        return false;

    // Stopping and starting again must not pile up layouts that run on: a
    // new one waits until the stopped one has ended.
    while (!WaitForStoppedLayouts(LayoutPollMs)) {
        if (step)
            step(0, stop);
        if (stop)
            return false;
    }

    // The layout runs on a thread of its own, so that the progress window
    // stays painted and its cancel button answers however long the report.
    // Fonts and page size are the printer's; the view keeps its own.
    auto job = std::make_shared<TLayoutJob>(printer);
    job->pageSize = QSizeF(PageWidth, PageHeight);
    job->build = std::move(build);
    job->report = std::move(report);
    job->owner = QThread::currentThread();
    m_job = job;
    m_thread.reset(QThread::create([job]() mutable {
        job->Run();
        job.reset(); // the report's text goes with the thread's last use of it
#ifdef __GLIBC__
        // What the pieces took stays in this thread's arena otherwise.
        malloc_trim(0);
#endif
    }));
    m_thread->start();

    int reported = 0;
    QMutexLocker lock(&job->mutex);
    while (!job->paginated) {
        job->changed.wait(&job->mutex, LayoutPollMs);
        const int pages = job->pages;
        lock.unlock();
        if (step) {
            // The last page told is told again while the next piece is laid
            // out, so that what the progress window shows stays.
            step(reported, stop);
            while (!stop && reported < pages)
                step(++reported, stop);
        }
        lock.relock();
        if (stop && !job->paginated) {
            lock.unlock();
            Clear();
            return false;
        }
    }
    lock.unlock();
    if (job->error) {
        const std::exception_ptr error = job->error;
        Clear();
        std::rethrow_exception(error);
    }
    if (stop) {
        Clear();
        return false;
    }
    m_pageCount = job->pages;
    m_resolution = dpi;
    while (step && !stop && reported < m_pageCount)
        step(++reported, stop);
    if (stop) {
        Clear();
        return false;
    }
    Ready(0); // takes the first piece, laid out with the rest
    return true;
}

int TMetaFilePrinter::PieceOf(int index) const
{
    if (!m_job || index < 0 || index >= m_pageCount)
        return NoPiece;
    const std::vector<TPiece> &pieces = m_job->pieces;
    const auto it = std::upper_bound(pieces.begin(), pieces.end(), index,
                                     [](int page, const TPiece &piece) { return page < piece.firstPage; });
    return int(it - pieces.begin()) - 1;
}

void TMetaFilePrinter::Keep(int piece, QTextDocument *doc) const
{
    if (doc)
        TakeOver(doc);
    m_docs.append({piece, doc});
    while (m_docs.size() > KeptPieces) {
        QTextDocument *old = m_docs.takeFirst().second;
        if (!old)
            continue;
        old->moveToThread(m_thread.get());
        QMutexLocker lock(&m_job->mutex);
        m_job->returned.append(old);
        m_job->changed.wakeAll();
    }
}

bool TMetaFilePrinter::Ready(int index) const
{
    const int piece = PieceOf(index);
    if (piece == NoPiece)
        return true; // nothing to draw
    for (int i = 0; i < m_docs.size(); ++i)
        if (m_docs[i].first == piece) {
            m_docs.move(i, m_docs.size() - 1);
            return true;
        }
    QMutexLocker lock(&m_job->mutex);
    const auto it = m_job->ready.find(piece);
    if (it != m_job->ready.end()) {
        QTextDocument *doc = it->second;
        m_job->ready.erase(it);
        lock.unlock();
        Keep(piece, doc);
        return true;
    }
    if (m_job->laying != piece && std::find(m_job->wanted.begin(), m_job->wanted.end(), piece) == m_job->wanted.end()) {
        m_job->wanted.push_back(piece);
        m_job->changed.wakeAll();
    }
    return false;
}

bool TMetaFilePrinter::Prepare(int index, const TPageStep &step) const
{
    bool stop = false;
    while (!Ready(index)) {
        {
            QMutexLocker lock(&m_job->mutex);
            if (m_job->ready.count(PieceOf(index)) == 0)
                m_job->changed.wait(&m_job->mutex, LayoutPollMs);
        }
        if (step)
            step(index + 1, stop);
        if (stop)
            return false;
    }
    // A print goes on to the next piece: it is laid out meanwhile.
    const int piece = PieceOf(index);
    if (piece != NoPiece && piece + 1 < int(m_job->pieces.size()))
        Ready(m_job->pieces[size_t(piece) + 1].firstPage);
    return true;
}

QTextDocument *TMetaFilePrinter::PieceDocument(int piece) const
{
    for (const auto &[number, doc] : m_docs)
        if (number == piece)
            return doc;
    return nullptr;
}

const QTextDocument *TMetaFilePrinter::Document() const
{
    if (m_pageCount == 0)
        return nullptr;
    Prepare(0, {});
    return PieceDocument(0);
}

void TMetaFilePrinter::DrawPage(QPainter &painter, int index) const
{
    const int piece = PieceOf(index);
    if (piece == NoPiece || !Prepare(index, {}))
        return;
    const QTextDocument *doc = PieceDocument(piece);
    if (!doc)
        return;
    const TPiece &p = m_job->pieces[size_t(piece)];
    const int local = index - p.firstPage + p.skip;
    const QRectF band(0, qreal(local) * PageHeight, PageWidth, PageHeight);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    context.clip = band;
    painter.save();
    painter.setClipRect(QRectF(0, 0, PageWidth, PageHeight), Qt::IntersectClip);
    painter.translate(0, -band.top());
    doc->documentLayout()->draw(&painter, context);
    painter.restore();
}

QPicture TMetaFilePrinter::MetaFile(int index) const
{
    if (index < 0 || index >= m_pageCount)
        return QPicture();
    m_pictureOrder.removeOne(index);
    m_pictureOrder.append(index);
    auto it = m_pictures.find(index);
    if (it == m_pictures.end()) {
        QPicture picture;
        QPainter painter(&picture);
        DrawPage(painter, index);
        painter.end();
        it = m_pictures.emplace(index, picture).first;
    }
    const QPicture picture = it->second;
    while (m_pictureOrder.size() > KeptPictures)
        m_pictures.erase(m_pictureOrder.takeFirst());
    return picture;
}
