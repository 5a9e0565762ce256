#pragma once
// Where a printed report may be cut to be laid out piece by piece: between
// the rows of its one long table (the header row stays with the first
// piece), or between the top-level tables it is a run of (cards). Found in
// the page's text, so that the whole report is never parsed at once.

#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QFont;
class QPaintDevice;

struct TReportUnits {
    // The units are rows of one table, whose start tag opens every piece
    // after the first and whose header row stays in the first.
    bool table = false;
    qsizetype tableBegin = 0; // the table's start tag, when table
    qsizetype tableOpenEnd = 0;
    // Unit i runs from starts[i] to starts[i + 1], the last to unitsEnd.
    std::vector<qsizetype> starts;
    qsizetype unitsEnd = 0;

    int Count() const { return int(starts.size()); }
    qsizetype Begin(int unit) const { return starts[size_t(unit)]; }
    qsizetype End(int unit) const { return unit + 1 < Count() ? starts[size_t(unit) + 1] : unitsEnd; }
};

// The units of body; none when it has no table at its top level.
TReportUnits SplitReport(const QString &body);

// The html of units first..last - 1 of body as a piece of its own: the
// report's head and what comes before the units when first is 0, its end
// and foot when last is the count, the table's tags around rows otherwise.
QString PieceHtml(const QString &head, const QString &body, const QString &foot, const TReportUnits &units, int first,
                  int last);

// The rows of a table report that decide its column widths: for each
// column, and each span of columns, a row whose cell has the widest
// unbreakable piece and one whose cell has the widest text in font on
// device, over the whole report. Unit numbers, ascending. stopped is asked
// now and then; when it says so, the rows found so far.
QList<int> WidestRows(const QString &body, const TReportUnits &units, const QFont &font, QPaintDevice *device,
                      const std::function<bool()> &stopped = {});
