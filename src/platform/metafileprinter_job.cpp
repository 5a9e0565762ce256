#include "platform/metafileprinter_job.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace metafile;

void metafile::TakeOver(QTextDocument *doc)
{
    QCoreApplication::sendPostedEvents(doc, QEvent::MetaCall);
    for (QObject *child : doc->findChildren<QObject *>())
        QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
}

namespace {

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

} // namespace

QTextDocument *TMetaFilePrinter::TLayoutJob::LayOut(const QString &html, qreal settle, const QList<QTextLength> &widths,
                                                    int bodyTable, qreal spacer, const std::function<bool()> &dropped)
{
    // Parsed and made ready apart, then laid out in one pass: a document
    // given its page size after its text lays a long table out twice.
    std::unique_ptr<QTextDocument> parsed(report.newDocument());
    parsed->setHtml(html);
    if (dropped && dropped())
        return nullptr;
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
    if (dropped && dropped())
        return nullptr;
    doc->pageCount(); // the whole layout, here
    return doc.release();
}

QTextDocument *TMetaFilePrinter::TLayoutJob::LayOutPiece(const TPiece &piece, const std::function<bool()> &dropped)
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
        return LayOut(parts.join(QString()), -1, {}, 0, 0, dropped);
    const QString html = PieceHtml(parts.value(0), parts.value(1), parts.value(2), units, piece.first, piece.last);
    const qreal spacer = piece.spacer > 0 ? std::max<qreal>(0, piece.spacer - spacerOffset) : 0;
    return LayOut(html, settled, columns, piece.first == 0 ? headTables : 0, spacer, dropped);
}

int TMetaFilePrinter::TLayoutJob::PieceEnd(int first) const
{
    int last = first;
    for (qsizetype chars = 0; last < units.Count() && chars < PieceChars; ++last)
        chars += units.End(last) - units.Begin(last);
    return last;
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
    if (Stopped())
        return;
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
    if (released || !Asked(piece)) { // no one takes it any more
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
            const int last = PieceEnd(first);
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
        piece.last = PieceEnd(piece.first);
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
            const int piece = wanted.front(); // the newest first
            wanted.pop_front();
            if (ready.count(piece)) // asked twice
                continue;
            laying = piece;
            lock.unlock();
            QTextDocument *doc = nullptr;
            bool failed = false;
            try {
                doc = LayOutPiece(pieces[size_t(piece)], [this, piece] {
                    QMutexLocker lock(&mutex);
                    return released || !Asked(piece);
                });
            } catch (...) {
                // Laid out once already; should it fail now, the page stays blank.
                failed = true;
            }
            if (doc)
                HandOver(piece, doc);
            lock.relock();
            laying = -1;
            if (failed && Asked(piece)) {
                ready[piece] = nullptr;
                changed.wakeAll();
            }
            continue;
        }
        changed.wait(&mutex);
    }
}
