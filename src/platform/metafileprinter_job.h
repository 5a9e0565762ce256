#pragma once
// The page recorder's layout thread, shared by the recorder's two sides:
// what a report's layout keeps and how its pieces are laid out there.

#include "platform/metafileprinter.h"
#include "platform/reportsplit.h"

#include <QMutex>
#include <QPaintDevice>
#include <QSizeF>
#include <QTextLength>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <vector>

class QThread;
class QTextDocument;

namespace metafile {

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

constexpr int NoPiece = -1;

// What the move of an object between threads posted for its timers, handled
// before the object is used or freed where it now is.
void TakeOver(QTextDocument *doc);

} // namespace metafile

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
    metafile::TPrinterMetrics metrics; // outlives the documents laid out for it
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
    // The pieces asked for last, newest first: only these are laid out
    // again and kept when done, so that paging quickly through a long
    // report neither queues nor keeps the pieces it went past.
    std::deque<int> asked;
    std::deque<int> wanted;               // asked and still to be laid out, newest first
    int laying = -1;                      // the piece being laid out again
    std::map<int, QTextDocument *> ready; // moved to owner, not yet taken
    QList<QTextDocument *> returned;      // moved back to be freed here
    int handedOver = 0;

    // How many pieces asked stay wanted: the page shown and the one beside
    // it, with a print's page and its next.
    static constexpr size_t KeptAsked = 4;
    bool Asked(int piece) const { return std::find(asked.begin(), asked.end(), piece) != asked.end(); }

    void Run();
    void Paginate();
    bool Stopped()
    {
        QMutexLocker lock(&mutex);
        return stop;
    }
    // The piece in html laid out; widths go to its table bodyTable among
    // the top-level frames.
    // dropped is asked between the steps of the layout: when it says so,
    // the piece is let go and null returned.
    QTextDocument *LayOut(const QString &html, qreal settle, const QList<QTextLength> &widths, int bodyTable,
                          qreal spacer = 0, const std::function<bool()> &dropped = {});
    // What comes above a spacer's first card besides the spacer: the
    // document's own margin at first, learnt from the first card set so.
    qreal spacerOffset = 4.0 * metrics.logicalDpiY() / 96.0;
    QTextDocument *LayOutPiece(const TPiece &piece, const std::function<bool()> &dropped = {});
    // The unit after the last of a piece that begins with first.
    int PieceEnd(int first) const;
    void SettleColumns();
    // Where the piece is cut: the pages it keeps, and where next begins;
    // false when it cannot be cut and keeps all its pages.
    bool Cut(QTextDocument &doc, TPiece &piece, int pageCount, TPiece &next);
    void HandOver(int piece, QTextDocument *doc);
};
