#include "platform/reportsplit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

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

// Advances of single characters: close enough to tell which rows are the
// widest, at a fraction of the cost of shaping every text.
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
    qreal text = 0; // the whole text unbroken
};

// The text of a cell's html between from and to, measured.
TCellWidth MeasureCell(const QString &html, qsizetype from, qsizetype to, bool nowrap, TAdvances &advances)
{
    TCellWidth w;
    qreal word = 0;
    qreal line = 0;
    const auto endWord = [&] {
        w.word = std::max(w.word, word);
        word = 0;
    };
    const auto endLine = [&] {
        endWord();
        w.text = std::max(w.text, line);
        line = 0;
    };
    for (qsizetype i = from; i < to; ++i) {
        QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i);
            if (close < 0 || close >= to)
                break;
            if (QStringView(html).mid(i, 3).compare(QLatin1String("<br"), Qt::CaseInsensitive) == 0)
                endLine();
            i = close;
            continue;
        }
        if (c == u'&') {
            const qsizetype semi = html.indexOf(u';', i);
            if (semi > i && semi - i <= 8) {
                const QStringView entity = QStringView(html).mid(i + 1, semi - i - 1);
                c = entity == u"nbsp" ? QChar(0xA0)
                    : entity == u"lt" ? QChar(u'<')
                    : entity == u"gt" ? QChar(u'>')
                                      : QChar(u'&');
                i = semi;
            }
        }
        const qreal a = advances.Of(c);
        line += a;
        if (!nowrap && c.isSpace() && c != QChar(0xA0)) {
            endWord();
            continue;
        }
        word += a;
        if (!nowrap && c == u'-')
            endWord();
    }
    endLine();
    if (nowrap)
        w.word = w.text;
    return w;
}

} // namespace

QList<int> WidestRows(const QString &body, const TReportUnits &units, const QFont &font, QPaintDevice *device,
                      const std::function<bool()> &stopped)
{
    // A few rows for each column and span: the estimate only has to find
    // the rows, the table layout of those rows gives the widths.
    constexpr int Keep = 3;
    struct TTop {
        std::vector<std::pair<qreal, int>> byWord, byText;
    };
    std::map<std::pair<int, int>, TTop> tops; // (column, span)
    const auto keep = [](std::vector<std::pair<qreal, int>> &list, qreal width, int unit) {
        if (int(list.size()) == Keep && width <= list.back().first)
            return;
        list.emplace_back(width, unit);
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        if (int(list.size()) > Keep)
            list.pop_back();
    };
    TAdvances advances(font, device);
    TTag tag;
    for (int unit = 0; unit < units.Count(); ++unit) {
        if (stopped && unit % 1024 == 0 && stopped())
            break;
        const qsizetype end = units.End(unit);
        TTagReader reader(body, units.Begin(unit));
        int column = 0;
        int depth = 0;
        qsizetype cellBegin = -1;
        int span = 1;
        bool nowrap = false;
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
                span = 1;
                if (colspan >= 0) {
                    qsizetype i = colspan + 7;
                    while (i < attributes.size() && !attributes.at(i).isDigit())
                        ++i;
                    qsizetype j = i;
                    while (j < attributes.size() && attributes.at(j).isDigit())
                        ++j;
                    span = std::max(1, attributes.mid(i, j - i).toInt());
                }
                nowrap = attributes.contains(QLatin1String("nowrap"), Qt::CaseInsensitive);
                cellBegin = tag.end;
            } else if (cellBegin >= 0) {
                const TCellWidth w = MeasureCell(body, cellBegin, tag.begin, nowrap, advances);
                TTop &top = tops[{column, span}];
                keep(top.byWord, w.word, unit);
                keep(top.byText, w.text, unit);
                column += span;
                cellBegin = -1;
            }
        }
    }
    QList<int> rows;
    for (const auto &[key, top] : tops) {
        for (const auto &[width, unit] : top.byWord)
            rows.append(unit);
        for (const auto &[width, unit] : top.byText)
            rows.append(unit);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
