#pragma once
// The page recorder: an HTML report laid out for a printer's paper and
// resolution. A page is drawn in printer dots with (0, 0) at the top left of
// the printable area, which lies OffsetX, OffsetY dots from the paper's edge:
// straight from the layout onto the printer, or as a recorded picture for
// the screen.
//
// A long report is laid out piece by piece on a thread of its own: a piece
// is a run of rows (or cards) laid out as a document of its own and let go
// once its pages are counted. What is kept is where each piece begins and
// how many full pages it gives; a piece is laid out again, on that thread,
// when its pages are drawn.

#include <QList>
#include <QPicture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QThread;
class QPainter;
class QPrinter;
class QTextDocument;

// What a printed report is made of, for the layout's thread: it must not
// refer to the caller's objects, since a stopped layout runs on after the
// caller has gone.
struct TPrintedReport {
    // Head, body and foot, one after another. The body is cut into pieces.
    QStringList parts;
    // An empty document with the report's font, style sheet and resources.
    std::function<QTextDocument *()> newDocument;
    // For a report laid out in pieces: what the piece in doc needs settled
    // across all pieces (the width of a label column, say).
    std::function<qreal(QTextDocument &doc)> measure;
    // Readies a parsed piece for layout; settled is what measure gave at
    // most over the whole report, or a negative number when the piece is
    // the whole report.
    std::function<void(QTextDocument &doc, qreal settled)> prepare;
};

class TMetaFilePrinter
{
public:
    TMetaFilePrinter();
    ~TMetaFilePrinter();
    TMetaFilePrinter(const TMetaFilePrinter &) = delete;
    TMetaFilePrinter &operator=(const TMetaFilePrinter &) = delete;

    // Paper size and the printable area's offset, in printer dots.
    int PaperWidth = 0;
    int PaperHeight = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    // Size of the printable area, in printer dots.
    int PageWidth = 0;
    int PageHeight = 0;
    int PixelsPerInchX = 0;
    int PixelsPerInchY = 0;

    int PageCount() const { return m_pageCount; }
    // Page index is 0-based. A few pictures are kept for the pages shown.
    QPicture MetaFile(int index) const;
    // Draws the page in printer dots at the painter's origin, laying its
    // piece out again first when it is not at hand (see Prepare).
    void DrawPage(QPainter &painter, int index) const;
    // The laid-out document of the first piece (the whole report when it
    // is short); null before a layout or after a stopped one.
    const QTextDocument *Document() const;
    // True when the pages were laid out for this printer's resolution and
    // page, so that it can print them as they are.
    bool LaidOutFor(const QPrinter &printer) const;

    // Called with 0 before and while the layout runs, then with each page
    // as it is laid out, the last one again while the layout goes on;
    // setting stop ends the job there.
    using TPageStep = std::function<void(int page, bool &stop)>;

    // Makes the whole document to lay out, on the layout's own thread.
    using TDocumentBuilder = std::function<QTextDocument *()>;

    // Lays the report out for printer; false when a step stopped it, in
    // which case nothing is kept. An error raised while the layout runs is
    // raised again here, and nothing is kept. While a stopped layout still
    // runs, a new one waits for it to end, calling the step with 0 as the
    // layout does; stopped while it waits, it returns false without having
    // started.
    bool Record(TPrintedReport report, QPrinter &printer, const TPageStep &step);
    // The same for a report that is one document, made by build.
    bool Record(TDocumentBuilder build, QPrinter &printer, const TPageStep &step);

    // Makes sure page index can be drawn without waiting, calling step
    // while its piece is laid out; false when the step stopped it. The
    // next piece is laid out meanwhile, for a print that goes on.
    bool Prepare(int index, const TPageStep &step) const;
    // True when page index can be drawn at once; otherwise its piece is
    // asked for, before any asked earlier, and it can be drawn once this
    // says so. Only the few pieces asked for last are laid out and kept:
    // those passed by are dropped.
    bool Ready(int index) const;

    // Drops the pages at once; the documents are freed on their layout's
    // thread, which then counts as a stopped layout until it has done so.
    void Clear();

    // How long the program's end waits for a stopped layout.
    static constexpr int StoppedLayoutWaitMs = 1000;
    // Waits up to timeoutMs for a stopped layout that still runs; true when
    // none runs any longer. One that does not end in time must be left to
    // die with the process: it still uses the fonts and the window system.
    static bool WaitForStoppedLayouts(int timeoutMs = StoppedLayoutWaitMs);

    // How much of a long report's body one piece holds, in characters, and
    // the longest body laid out as one document. Tests make them small.
    static inline qsizetype PieceChars = 256 * 1024;
    static inline qsizetype WholeChars = 1024 * 1024;

private:
    struct TLayoutJob;
    struct TPiece;
    bool Start(TDocumentBuilder build, TPrintedReport report, QPrinter &printer, const TPageStep &step);
    int PieceOf(int index) const;
    QTextDocument *PieceDocument(int piece) const;
    void Keep(int piece, QTextDocument *doc) const;
    // Hands a piece back to its layout thread to be freed; the job's mutex
    // is held.
    void GiveBack(QTextDocument *doc) const;

    std::shared_ptr<TLayoutJob> m_job;
    std::unique_ptr<QThread> m_thread; // keeps the layout's fonts
    int m_pageCount = 0;
    int m_resolution = 0;
    // Pieces at hand, on this thread, the one used last at the back.
    mutable QList<std::pair<int, QTextDocument *>> m_docs;
    mutable std::map<int, QPicture> m_pictures;
    mutable QList<int> m_pictureOrder;
};
