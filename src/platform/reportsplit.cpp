#include "platform/reportsplit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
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

struct TCellWidth {
    qreal word = 0; // the widest piece that cannot be broken
    qreal text = 0; // the whole text unbroken
};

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

// What the layout itself makes of the text: how long it runs unbroken (its
// lines one after another, as the layout counts them), and its widest piece
// that cannot be broken.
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

// A font of this thread's own: copies share the font engine they last
// used, and threads using one copy would take it from each other.
QFont ThreadsOwn(const QFont &font)
{
    QFont own;
    own.fromString(font.toString());
    return own;
}

// How the layout shapes a cell's text, learnt a character and a pair at a
// time: a run of one script is its characters' advances and the kerning of
// each pair, and its widest piece that cannot be broken is a character (or
// the characters a ligature joins) with its kerning. So the text is never
// laid out, and within a run the figures are the layout's own. What the
// model does not follow (a ligature of three, marks) counts as a doubt of
// its own, and the figure is good only to those.
class TShaper
{
public:
    TShaper(const QFont &font, QPaintDevice *device) : m_font(ThreadsOwn(font)), m_device(device)
    {
        m_index.fill(-1, IndexedChars);
        m_doubt = QFontMetricsF(font, device).height();
    }

    struct TModel {
        TCellWidth w;
        qreal wordError = 0, textError = 0;
        QString wordKey; // what gives the widest piece, in its context
    };

    void Of(QStringView text, bool nowrap, TModel &m)
    {
        m = {};
        int doubts = 0, wordDoubts = 0;
        int run = 0; // the script of the run, once a letter sets it
        qreal piece = 0;
        qsizetype pieceFrom = 0;
        bool joined = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const TChar c = Char(text[i]);
            if (c.odd)
                ++doubts;
            if (!c.weak)
                run = c.script;
            qreal kern = 0;
            bool joins = false;
            if (i + 1 < text.size() && text[i + 1] != QChar(QChar::LineSeparator)) {
                // Also where the script changes: the run before ends there.
                const TPair &pair = Pair(run, text[i], text[i + 1]);
                kern = pair.kern;
                joins = pair.joined;
            }
            if (joins && joined)
                ++doubts, ++wordDoubts; // a ligature of three or more
            m.w.text += c.advance + kern;
            piece += c.advance + kern;
            joined = joins;
            if (!joins) {
                if (text[i] != u' ' && piece > m.w.word) {
                    m.w.word = piece;
                    // The piece, the character after it and the run's script.
                    m.wordKey = text.mid(pieceFrom, i + 2 - pieceFrom).toString() + QChar(char16_t(run));
                }
                piece = 0;
                pieceFrom = i + 1;
            }
        }
        m.textError = doubts == 0 ? 0 : Rounding + doubts * m_doubt;
        m.wordError = Rounding + wordDoubts * m_doubt;
        if (nowrap) {
            m.w.word = m.w.text;
            m.wordError = m.textError;
            m.wordKey = text.toString();
        }
    }

private:
    // The layout's positions are whole dots: a piece may be one off.
    static constexpr qreal Rounding = 1;
    static constexpr int IndexedChars = 0x2000;
    static constexpr int PairedChars = 256, Scripts = 8;

    struct TChar {
        qreal advance = 0;
        int script = 0;
        int index = 0;     // among those of this text
        bool weak = false; // takes the script of the run it stands in
        bool odd = false;  // shaped otherwise than on its own
    };
    struct TPair {
        float kern = 0;
        bool joined = false; // one glyph for both
        bool known = false;
    };

    // Width and glyphs of a text laid out alone.
    std::pair<qreal, qsizetype> Shape(const QString &text) const
    {
        QTextLayout layout(text, m_font, m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        return {layout.maximumWidth(), glyphs};
    }

    const TChar &Char(QChar c)
    {
        const char16_t u = c.unicode();
        int index = u < IndexedChars ? m_index[u] : m_others.value(u, -1);
        if (index < 0) {
            TChar info;
            info.index = index = int(m_chars.size());
            info.advance = Shape(QString(c)).first;
            const QChar::Script script = c.script();
            info.weak = script == QChar::Script_Common || script == QChar::Script_Inherited;
            info.script = script;
            const QChar::Direction direction = c.direction();
            info.odd = c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Format ||
                       c.category() == QChar::Other_Control || direction == QChar::DirR || direction == QChar::DirAL;
            m_chars.push_back(info);
            if (u < IndexedChars)
                m_index[u] = index;
            else
                m_others.insert(u, index);
        }
        return m_chars[size_t(index)];
    }

    // The kerning of x and y in a run of script, and whether they join.
    // Measured as one text less its parts, the pair also takes back what
    // x, laid out alone, overhangs its advance: the text's last character
    // is the only one that overhangs.
    const TPair &Pair(int script, QChar x, QChar y)
    {
        const int ix = Char(x).index, iy = Char(y).index;
        int slot = 0;
        while (slot < int(m_scripts.size()) && m_scripts[size_t(slot)] != script)
            ++slot;
        TPair *pair = nullptr;
        if (ix < PairedChars && iy < PairedChars && slot < Scripts) {
            if (slot == int(m_scripts.size())) {
                m_scripts.push_back(script);
                m_pairs.emplace_back(size_t(PairedChars * PairedChars));
            }
            pair = &m_pairs[size_t(slot)][size_t(ix * PairedChars + iy)];
        } else {
            pair = &m_otherPairs[(quint64(quint32(script)) << 32) | (quint64(x.unicode()) << 16) | y.unicode()];
        }
        if (!pair->known) {
            // A letter of the run's script before them, so that they are
            // shaped in that script, as they stand in the cell.
            const QString before = Letter(script);
            const auto [both, glyphs] = Shape(before + x + y);
            const auto [first, firstGlyphs] = Shape(before + x);
            pair->kern = float(both - first - Char(y).advance);
            pair->joined = glyphs <= firstGlyphs;
            pair->known = true;
        }
        return *pair;
    }

    QString Letter(int script)
    {
        if (script == 0)
            return QString();
        auto it = m_letters.constFind(script);
        if (it == m_letters.constEnd()) {
            QString letter;
            for (char32_t u = 0x41; u < 0x3000 && letter.isEmpty(); ++u)
                if (QChar::script(u) == script && QChar::isLetter(u))
                    letter = QString(QChar(char16_t(u)));
            it = m_letters.insert(script, letter);
        }
        return *it;
    }

    QFont m_font;
    QPaintDevice *m_device;
    qreal m_doubt = 0;
    QList<int> m_index;
    QHash<char16_t, int> m_others;
    std::vector<TChar> m_chars;
    std::vector<int> m_scripts;
    std::vector<std::vector<TPair>> m_pairs;
    QHash<quint64, TPair> m_otherPairs;
    QHash<int, QString> m_letters;
};

// A cell that may be the widest of its column by one measure.
struct TCandidate {
    qreal estimate = 0;
    qreal error = 0;
    int unit = 0;
    bool nowrap = false;
    QString text; // the cell's
    QString key;  // cells of one key measure the same

    qreal Least() const { return estimate - error; }
    qreal Most() const { return estimate + error; }
};

// The cells of one column and span that may be the widest by one measure:
// none whose estimate cannot reach what another cell surely has, nor one
// that an earlier row already stands for (its key, or an exact width as
// wide). Rows come in ascending order.
struct TCandidates {
    std::vector<TCandidate> cells;
    qreal least = 0;
    qreal exact = -1; // the widest exact estimate held
    QSet<QString> keys;
    size_t pruneAt = 64;

    void Add(TCandidate &&cell)
    {
        if (cell.Most() < least || (cell.error == 0 && cell.estimate <= exact) || keys.contains(cell.key))
            return;
        keys.insert(cell.key);
        if (cell.error == 0)
            exact = cell.estimate;
        least = std::max(least, cell.Least());
        cells.push_back(std::move(cell));
        if (cells.size() >= pruneAt) {
            Prune();
            pruneAt = std::max<size_t>(64, 2 * cells.size());
        }
    }
    void Prune()
    {
        std::erase_if(cells, [this](const TCandidate &c) { return c.Most() < least; });
    }
    void Merge(TCandidates &&other)
    {
        least = std::max(least, other.least);
        for (TCandidate &c : other.cells)
            if (c.Most() >= least)
                cells.push_back(std::move(c));
    }
    // Those left, a key once, for the first row that has it.
    void KeepFirstOfEachKey()
    {
        Prune();
        std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.unit < b.unit; });
        QSet<QStringView> seen;
        std::erase_if(cells, [&](const TCandidate &c) {
            if (seen.contains(c.key))
                return true;
            seen.insert(c.key);
            return false;
        });
    }
};

struct TColumn {
    TCandidates byWord, byText;
};
using TColumnMap = std::map<std::pair<int, int>, TColumn>; // (column, span)

// How many threads share count items, each at least minShare of them.
int Threads(int count, int minShare)
{
    return std::clamp(count / std::max(1, minShare), 1, std::max(1, QThread::idealThreadCount()));
}

// Runs job(thread, first, last) over the shares of count items on threads
// threads, this one among them.
void OnCores(int threads, int count, const std::function<void(int thread, int first, int last)> &job)
{
    const auto share = [&](int t) { return int(qint64(count) * t / threads); };
    std::vector<std::thread> running;
    for (int t = 1; t < threads; ++t)
        running.emplace_back([&, t] { job(t, share(t), share(t + 1)); });
    job(0, 0, share(1));
    for (std::thread &t : running)
        t.join();
}

} // namespace

QList<int> WidestRows(const QString &body, const TReportUnits &units, const QFont &font, QPaintDevice *device,
                      const std::function<bool()> &stopped)
{
    // The table's widths follow from each column's widest cell and widest
    // unbreakable piece over the whole report: those rows, laid out with
    // the header, give them. The cells are estimated on the machine's cores
    // from how the font shapes their characters and pairs; the few the
    // estimate cannot rank are laid out as the layout lays them out, each
    // text once.
    std::atomic<bool> stop = false;
    const auto poll = [&] {
        if (!stop && stopped && stopped())
            stop = true;
        return bool(stop);
    };
    const int count = units.Count();
    constexpr int Poll = 256;
    std::vector<TColumnMap> found(size_t(Threads(count, 4096)));
    OnCores(int(found.size()), count, [&](int thread, int first, int last) {
        TColumnMap &columns = found[size_t(thread)];
        TShaper shaper(font, device);
        TShaper::TModel m;
        for (int unit = first; unit < last; ++unit) {
            if ((unit - first) % Poll == 0 && poll())
                return;
            ForEachCell(body, units, unit, [&](const TCell &cell) {
                QString text = CellText(body, cell.from, cell.to);
                shaper.Of(text, cell.nowrap, m);
                TColumn &column = columns[{cell.column, cell.span}];
                column.byWord.Add({m.w.word, m.wordError, unit, cell.nowrap, text, std::move(m.wordKey)});
                column.byText.Add({m.w.text, m.textError, unit, cell.nowrap, text, text});
            });
        }
    });
    TColumnMap columns = std::move(found.front());
    for (size_t t = 1; t < found.size(); ++t)
        for (auto &[key, column] : found[t]) {
            columns[key].byWord.Merge(std::move(column.byWord));
            columns[key].byText.Merge(std::move(column.byText));
        }
    found.clear();

    // Where more than one cell is left, those whose estimate is not exact
    // are laid out, each key once, on the machine's cores.
    struct TMeasure {
        TCandidate *cell;
        qreal TCellWidth::*by;
    };
    std::vector<TMeasure> toMeasure;
    for (auto &[key, column] : columns)
        for (auto [candidates, by] :
             {std::pair{&column.byWord, &TCellWidth::word}, {&column.byText, &TCellWidth::text}}) {
            candidates->KeepFirstOfEachKey();
            if (candidates->cells.size() > 1)
                for (TCandidate &c : candidates->cells)
                    if (c.error > 0)
                        toMeasure.push_back({&c, by});
        }
    OnCores(Threads(int(toMeasure.size()), 64), int(toMeasure.size()), [&](int, int first, int last) {
        const QFont own = ThreadsOwn(font);
        for (int i = first; i < last && !(i % 16 == 0 && poll()); ++i) {
            TCandidate &c = *toMeasure[size_t(i)].cell;
            c.estimate = Exact(c.text, c.nowrap, own, device).*toMeasure[size_t(i)].by;
        }
    });

    QList<int> rows;
    for (const auto &[key, column] : columns)
        for (const TCandidates *candidates : {&column.byWord, &column.byText})
            if (!candidates->cells.empty())
                rows.append(std::max_element(candidates->cells.begin(), candidates->cells.end(),
                                             [](const auto &a, const auto &b) {
                                                 return a.estimate < b.estimate; // the first of equals stays
                                             })
                                ->unit);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
