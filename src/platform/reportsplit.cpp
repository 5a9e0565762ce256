#include "platform/reportsplit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace {

struct TTag {
    qsizetype begin = 0; // at '<'
    qsizetype end = 0;   // past '>'
    bool closing = false;
    QStringView name;

    bool Is(QLatin1String what) const { return name.compare(what, Qt::CaseInsensitive) == 0; }
};

// The tags of html one after another, from from. The pages are the
// program's own: catalogue texts in them are escaped, so a '<' always
// starts a tag, and only quoted attribute values may hold a '>'.
class TTagReader
{
public:
    TTagReader(const QString &html, qsizetype from = 0) : m_html(html), m_pos(from) {}

    bool Next(TTag &tag)
    {
        const qsizetype size = m_html.size();
        while (true) {
            const qsizetype lt = m_html.indexOf(u'<', m_pos);
            if (lt < 0) {
                m_pos = size;
                return false;
            }
            if (QStringView(m_html).mid(lt, 4) == QLatin1String("<!--")) {
                const qsizetype close = m_html.indexOf(QLatin1String("-->"), lt + 4);
                m_pos = close < 0 ? size : close + 3;
                continue;
            }
            qsizetype i = lt + 1;
            tag.begin = lt;
            tag.closing = i < size && m_html.at(i) == u'/';
            if (tag.closing)
                ++i;
            const qsizetype nameBegin = i;
            while (i < size && (m_html.at(i).isLetterOrNumber()))
                ++i;
            tag.name = QStringView(m_html).mid(nameBegin, i - nameBegin);
            // To the '>' that ends it, past quoted values.
            while (i < size && m_html.at(i) != u'>') {
                if (m_html.at(i) == u'=') {
                    ++i;
                    while (i < size && m_html.at(i).isSpace())
                        ++i;
                    if (i < size && (m_html.at(i) == u'"' || m_html.at(i) == u'\'')) {
                        const qsizetype close = m_html.indexOf(m_html.at(i), i + 1);
                        i = close < 0 ? size : close + 1;
                        continue;
                    }
                }
                ++i;
            }
            tag.end = std::min(i + 1, size);
            m_pos = tag.end;
            return true;
        }
    }

private:
    const QString &m_html;
    qsizetype m_pos;
};

} // namespace

TReportUnits SplitReport(const QString &body)
{
    struct TTopTable {
        qsizetype begin, openEnd, end, closeTag;
        std::vector<qsizetype> rows;
    };
    std::vector<TTopTable> tables;
    int depth = 0;
    TTag tag;
    TTagReader reader(body);
    while (reader.Next(tag)) {
        if (tag.Is(QLatin1String("table"))) {
            if (!tag.closing) {
                if (depth++ == 0)
                    tables.push_back({tag.begin, tag.end, body.size(), body.size(), {}});
            } else if (depth > 0 && --depth == 0) {
                tables.back().closeTag = tag.begin;
                tables.back().end = tag.end;
            }
        } else if (tag.Is(QLatin1String("tr")) && !tag.closing && depth == 1) {
            tables.back().rows.push_back(tag.begin);
        }
    }
    TReportUnits units;
    if (tables.empty())
        return units;
    if (tables.size() == 1 && tables.front().rows.size() >= 3) {
        // One long table: its rows after the header.
        const TTopTable &t = tables.front();
        units.table = true;
        units.tableBegin = t.begin;
        units.tableOpenEnd = t.openEnd;
        units.starts.assign(t.rows.begin() + 1, t.rows.end());
        units.unitsEnd = t.closeTag;
        return units;
    }
    // A run of tables: each with what follows it up to the next.
    for (const TTopTable &t : tables)
        units.starts.push_back(t.begin);
    units.unitsEnd = tables.back().end;
    return units;
}

QString PieceHtml(const QString &head, const QString &body, const QString &foot, const TReportUnits &units, int first,
                  int last)
{
    const qsizetype from = units.Begin(first);
    const qsizetype to = units.End(last - 1);
    const QStringView open =
        units.table ? QStringView(body).mid(units.tableBegin, units.tableOpenEnd - units.tableBegin) : QStringView();
    QString html;
    html.reserve(head.size() + foot.size() + (to - from) + (first == 0 ? from : open.size()) +
                 (last == units.Count() ? body.size() - to : 8));
    if (first == 0)
        html += head, html += QStringView(body).left(from);
    else
        html += open;
    html += QStringView(body).mid(from, to - from);
    if (last == units.Count())
        html += QStringView(body).mid(to), html += foot;
    else if (units.table)
        html += QLatin1String("</table>");
    return html;
}

namespace {

// Advances of single characters: an estimate within a few per cent of the
// shaped text, to find the few cells worth measuring exactly.
class TAdvances
{
public:
    TAdvances(const QFont &font, QPaintDevice *device) : m_metrics(font, device) {}
    qreal Of(QChar c)
    {
        auto it = m_cache.constFind(c.unicode());
        if (it != m_cache.constEnd())
            return *it;
        const qreal w = m_metrics.horizontalAdvance(c);
        m_cache.insert(c.unicode(), w);
        return w;
    }

private:
    QFontMetricsF m_metrics;
    QHash<char16_t, qreal> m_cache;
};

struct TCellWidth {
    qreal word = 0; // the longest piece that cannot be broken
    qreal text = 0; // the longest line unbroken
};

// How far the estimate may stray from the shaped width, either way.
constexpr qreal Slack = 1.04;

// The text of a cell's html between from and to as the page shows it:
// tags dropped, a line break kept, entities read, blanks run together.
QString CellText(const QString &html, qsizetype from, qsizetype to)
{
    QString text;
    text.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i);
            if (close < 0 || close >= to)
                break;
            if (QStringView(html).mid(i, 3).compare(QLatin1String("<br"), Qt::CaseInsensitive) == 0)
                text += QChar(QChar::LineSeparator);
            i = close;
            continue;
        }
        if (c == u'&') {
            const qsizetype semi = html.indexOf(u';', i);
            if (semi > i && semi - i <= 8) {
                const QStringView entity = QStringView(html).mid(i + 1, semi - i - 1);
                c = entity == u"nbsp"   ? QChar(QChar::Nbsp)
                    : entity == u"lt"   ? QChar(u'<')
                    : entity == u"gt"   ? QChar(u'>')
                    : entity == u"quot" ? QChar(u'"')
                                        : QChar(u'&');
                i = semi;
            }
        }
        if (c.isSpace() && c != QChar(QChar::Nbsp)) {
            if (!text.isEmpty() && text.back() == u' ')
                continue;
            c = u' ';
        }
        text += c;
    }
    return text;
}

// The estimate: lines break at a line break only, words at blanks and after
// a hyphen that no digit follows, as the layout breaks them.
TCellWidth Estimate(QStringView text, bool nowrap, TAdvances &advances)
{
    TCellWidth w;
    qreal word = 0, line = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text[i] : QChar(QChar::LineSeparator);
        if (c == QChar(QChar::LineSeparator)) {
            w.word = std::max(w.word, word);
            w.text = std::max(w.text, line);
            word = line = 0;
            continue;
        }
        const qreal a = advances.Of(c);
        line += a;
        if (c == u' ') {
            w.word = std::max(w.word, word);
            word = 0;
            continue;
        }
        word += a;
        if (c == u'-' && (i + 1 >= text.size() || !text[i + 1].isDigit())) {
            w.word = std::max(w.word, word);
            word = 0;
        }
    }
    if (nowrap)
        w.word = w.text;
    return w;
}

// What the layout itself makes of the text: unbroken, its widest line, and
// its widest piece that cannot be broken.
TCellWidth Exact(const QString &text, bool nowrap, const QFont &font, QPaintDevice *device)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(nowrap ? QTextOption::ManualWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1e6);
    layout.endLayout();
    TCellWidth w{layout.minimumWidth(), layout.maximumWidth()};
    if (nowrap)
        w.word = w.text;
    return w;
}

struct TCell {
    int column = 0;
    int span = 1;
    bool nowrap = false;
    qsizetype from = 0, to = 0; // the cell's html between its tags
};

// The cells of one unit of a table report, columns counted with spans.
template <typename F> void ForEachCell(const QString &body, const TReportUnits &units, int unit, F &&cellFound)
{
    const qsizetype end = units.End(unit);
    TTagReader reader(body, units.Begin(unit));
    TTag tag;
    TCell cell;
    int depth = 0;
    bool open = false;
    while (reader.Next(tag) && tag.begin < end) {
        if (tag.Is(QLatin1String("table"))) {
            depth += tag.closing ? -1 : 1;
            continue;
        }
        if (depth > 0 || (!tag.Is(QLatin1String("td")) && !tag.Is(QLatin1String("th"))))
            continue;
        if (!tag.closing) {
            const QStringView attributes = QStringView(body).mid(tag.begin, tag.end - tag.begin);
            const qsizetype colspan = attributes.indexOf(QLatin1String("colspan"), 0, Qt::CaseInsensitive);
            cell.span = 1;
            if (colspan >= 0) {
                qsizetype i = colspan + 7;
                while (i < attributes.size() && !attributes.at(i).isDigit())
                    ++i;
                qsizetype j = i;
                while (j < attributes.size() && attributes.at(j).isDigit())
                    ++j;
                cell.span = std::max(1, attributes.mid(i, j - i).toInt());
            }
            cell.nowrap = attributes.contains(QLatin1String("nowrap"), Qt::CaseInsensitive);
            cell.from = tag.end;
            open = true;
        } else if (open) {
            cell.to = tag.begin;
            cellFound(cell);
            cell.column += cell.span;
            open = false;
        }
    }
}

// The cells of one column and span that may be the widest by one measure:
// estimates and units, none that cannot reach a width known to be there.
struct TCandidates {
    std::vector<std::pair<qreal, int>> cells;
    qreal known = 0; // an exact width some cell has
    size_t pruneAt = 256;

    void SortWidestFirst()
    {
        std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
    }
    // The unit of the widest cell, measured exactly from the widest
    // estimate down while one below could still be wider.
    int Widest(const std::function<qreal(int unit)> &exact)
    {
        SortWidestFirst();
        qreal best = -1;
        int unit = -1;
        for (const auto &[estimate, u] : cells) {
            if (estimate * Slack < best)
                break;
            const qreal w = exact(u);
            if (w > best)
                best = w, unit = u;
        }
        return unit;
    }
};

} // namespace

QList<int> WidestRows(const QString &body, const TReportUnits &units, const QFont &font, QPaintDevice *device,
                      const std::function<bool()> &stopped)
{
    // The table's widths follow from each column's widest cell and widest
    // unbreakable piece over the whole report: those rows, laid out with
    // the header, give them. Most cells are told apart by a quick estimate;
    // the few it cannot rank are measured as the layout measures them.
    struct TColumn {
        TCandidates byWord, byText;
    };
    std::map<std::pair<int, int>, TColumn> columns; // (column, span)
    QHash<QString, TCellWidth> measured;
    const auto exactOf = [&](int unit, std::pair<int, int> key) {
        TCellWidth w;
        ForEachCell(body, units, unit, [&](const TCell &cell) {
            if (cell.column != key.first || cell.span != key.second)
                return;
            const QString text = CellText(body, cell.from, cell.to);
            auto it = measured.constFind(text);
            if (it == measured.constEnd())
                it = measured.insert(text, Exact(text, cell.nowrap, font, device));
            w = *it;
        });
        return w;
    };
    const auto add = [&](TCandidates &c, qreal estimate, int unit, std::pair<int, int> key, qreal TCellWidth::*by) {
        if (estimate * Slack < c.known)
            return;
        c.cells.emplace_back(estimate, unit);
        if (c.cells.size() < c.pruneAt)
            return;
        c.SortWidestFirst();
        c.known = std::max(c.known, exactOf(c.cells.front().second, key).*by);
        std::erase_if(c.cells, [&](const auto &cell) { return cell.first * Slack < c.known; });
        c.pruneAt = std::max<size_t>(256, 2 * c.cells.size());
    };
    TAdvances advances(font, device);
    for (int unit = 0; unit < units.Count(); ++unit) {
        if (stopped && unit % 1024 == 0 && stopped())
            break;
        ForEachCell(body, units, unit, [&](const TCell &cell) {
            const TCellWidth w = Estimate(CellText(body, cell.from, cell.to), cell.nowrap, advances);
            const std::pair key{cell.column, cell.span};
            TColumn &column = columns[key];
            add(column.byWord, w.word, unit, key, &TCellWidth::word);
            add(column.byText, w.text, unit, key, &TCellWidth::text);
        });
    }
    QList<int> rows;
    for (auto &[key, column] : columns) {
        const std::pair k = key;
        rows.append(column.byWord.Widest([&](int unit) { return exactOf(unit, k).word; }));
        rows.append(column.byText.Widest([&](int unit) { return exactOf(unit, k).text; }));
    }
    rows.removeAll(-1);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
