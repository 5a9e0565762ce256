#include "platform/metafileprinter.h"

#include "platform/metafileprinter_job.h"

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace metafile;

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
            GiveBack(doc);
        for (auto &[piece, doc] : m_job->ready)
            GiveBack(doc);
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
    job->asked = {0}; // the first page is shown first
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
        QMutexLocker lock(&m_job->mutex);
        GiveBack(m_docs.takeFirst().second);
        m_job->changed.wakeAll();
    }
}

void TMetaFilePrinter::GiveBack(QTextDocument *doc) const
{
    if (!doc)
        return;
    doc->moveToThread(m_thread.get());
    m_job->returned.append(doc);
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
    std::deque<int> &asked = m_job->asked;
    std::erase(asked, piece);
    asked.push_front(piece);
    while (asked.size() > TLayoutJob::KeptAsked) {
        // Passed by: no longer laid out, nor kept when done.
        const int passed = asked.back();
        asked.pop_back();
        std::erase(m_job->wanted, passed);
        if (const auto it = m_job->ready.find(passed); it != m_job->ready.end()) {
            GiveBack(it->second);
            m_job->ready.erase(it);
        }
    }
    const auto it = m_job->ready.find(piece);
    if (it != m_job->ready.end()) {
        QTextDocument *doc = it->second;
        m_job->ready.erase(it);
        lock.unlock();
        Keep(piece, doc);
        return true;
    }
    std::erase(m_job->wanted, piece);
    if (m_job->laying != piece)
        m_job->wanted.push_front(piece);
    m_job->changed.wakeAll();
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
