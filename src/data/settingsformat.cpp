/*
 * Reads and writes the text layout QSettings uses for ini files, keeping each value as the raw
 * bytes after its "=". ParseIniLayout cuts the file into lines with NextLine and names each value
 * "section/key". WriteIniLayout groups such names back under section headers. IsSettingsLayout
 * tells whether a file fits this layout at all. Names pass through EscapeKey and UnescapeKey, and
 * values pass through IniRawValue and IniValueText, which turn a string into escaped, possibly
 * quoted bytes and back.
 */
#include "data/settingsformat.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace {

const char kHex[] = "0123456789ABCDEF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Appends the escaped key. "/" becomes a backslash, while letters, digits, "_", "-" and "." stay
// as they are. Other characters up to U+00FF become "%" and two upper-case hex digits, and the
// rest become "%U" and four: a space gives "%20", U+0416 gives "%U0416".
void EscapeKey(const QString &key, QByteArray &out)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                   c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 15];
        }
    }
}

// Undoes EscapeKey on the UTF-8 text. A backslash reads as "/", and "%" with two hex digits, or
// "%U" with four, reads as that character. A "%" whose digits are short or not hex stays as
// written, so "%zz" reads back as "%zz".
QString UnescapeKey(const QByteArray &key)
{
    const QString s = QString::fromUtf8(key);
    QString out;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s.at(i);
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c == u'%' && i + 1 < s.size()) {
            qsizetype first = i + 1;
            qsizetype digits = 2;
            if (s.at(first) == u'U') {
                ++first;
                digits = 4;
            }
            bool ok = false;
            const ushort code = first + digits <= s.size() ? QStringView(s).mid(first, digits).toUShort(&ok, 16) : 0;
            if (ok) {
                out += QChar(code);
                i = first + digits;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

struct TLine {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // in data, -1 for none
};

// The next line as QSettings cuts the file: a quoted value may run over
// line ends, a backslash keeps the character after it, ";" outside quotes
// starts a comment to the end of the line.
bool NextLine(const QByteArray &d, qsizetype &pos, TLine &line)
{
    const qsizetype n = d.size();
    qsizetype start = pos;
    while (start < n && IsBlank(d.at(start)))
        ++start;
    qsizetype i = start;
    qsizetype equals = -1;
    bool quoted = false;
    while (i < n) {
        const char c = d.at(i++);
        // Only the first "=" outside quotes counts, so a value may hold more of them.
        if (c == '=') {
            if (!quoted && equals < 0)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The escaped character is taken whatever it is. An escaped CR LF or LF CR takes both
            // bytes, so the line goes on.
            if (i < n) {
                const char next = d.at(i++);
                if (i < n && ((next == '\n' && d.at(i) == '\r') || (next == '\r' && d.at(i) == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            // A ";" as the first character makes the rest of the line a comment, which is skipped
            // together with the blanks after it. Later on, outside quotes, a ";" ends the line and
            // stays at pos, so the next call skips it the same way.
            if (i == start + 1) {
                while (i < n && d.at(i) != '\n' && d.at(i) != '\r')
                    ++i;
                while (i < n && IsBlank(d.at(i)))
                    ++i;
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line = {start, i - start, equals};
    return i > start;
}

// Trailing spaces and tabs are cut, but never below limit, so blanks that came from escapes such
// as "\t" stay.
void ChopBlanks(QString &s, qsizetype limit)
{
    while (s.size() > limit && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
}

} // namespace

// Lines with neither a section header nor a "=" are skipped, and so are keys that are empty after
// trimming. A value is the untouched bytes after the "=", up to the line end or a comment.
TIniValues ParseIniLayout(const QByteArray &file)
{
    const QByteArray data = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    TIniValues values;
    QString prefix;
    qsizetype pos = 0;
    TLine line;
    while (NextLine(data, pos, line)) {
        const QByteArray text = data.mid(line.start, line.length);
        if (text.startsWith('[')) {
            qsizetype close = text.indexOf(']');
            if (close < 0)
                close = text.size();
            const QByteArray name = text.mid(1, close - 1).trimmed();
            // "[General]" in any case means keys without a section. "[%General]" stands for a
            // section really named general and gives the prefix "general/".
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                prefix.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                prefix = QString::fromLatin1(name.mid(1)) + u'/';
            else
                prefix = UnescapeKey(name) + u'/';
            continue;
        }
        if (line.equals < 0)
            continue;
        const qsizetype eq = line.equals - line.start;
        const QString name = UnescapeKey(text.left(eq).trimmed());
        if (!name.isEmpty())
            values.insert(prefix + name, text.mid(eq + 1));
    }
    return values;
}

// A file passes when, after any byte-order mark, it holds no control byte other than tab, CR and
// LF, is valid UTF-8, and every line is a section header or has a "=".
bool IsSettingsLayout(const QByteArray &file)
{
    const QByteArray data = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    for (const char c : data)
        if (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    // The decoder works only when its result is taken as text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (utf8.hasError())
        return false;
    qsizetype pos = 0;
    TLine line;
    while (NextLine(data, pos, line))
        if (data.at(line.start) != '[' && line.equals < 0)
            return false;
    return true;
}

// Keys are split at their first "/". Keys without one go into the empty-named section, which the
// QMap sorts first. Sections come out in sorted order with a blank line between them.
QByteArray WriteIniLayout(const TIniValues &values)
{
    QMap<QString, TIniValues> sections;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto s = sections.begin(); s != sections.end(); ++s) {
        QByteArray name;
        EscapeKey(s.key(), name);
        // A section that would read as general gets a "%" in front, so ParseIniLayout keeps it
        // apart from the keys without a section.
        if (name.isEmpty())
            name = "General";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name = "%General";
        if (s != sections.begin())
            out += '\n';
        out += '[' + name + "]\n";
        for (auto it = s->begin(); it != s->end(); ++it) {
            EscapeKey(it.key(), out);
            out += '=' + it.value() + '\n';
        }
    }
    return out;
}

// Gives the text QSettings reads from a raw value. Blanks around it are dropped, and quotes are
// removed but keep what lies between them. Escapes are decoded and the @ forms unwrapped. Returns
// false only for "@Invalid()". A value with a "," outside quotes is a list and gives empty text.
bool IniValueText(const QByteArray &raw, QString *text)
{
    const qsizetype n = raw.size();
    QString s;
    QStringList list;
    // One decoder for the whole value, as QSettings reads it: a byte order
    // mark is dropped only at the value's start, not after each escape.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    bool isList = false;
    bool inQuotes = false;
    bool quotedValue = false;
    qsizetype i = 0;
    // Length of s that trailing blanks may not be cut below; it moves past each escape and closing
    // quote.
    qsizetype chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < n && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
        chopLimit = s.size();
    };
    // A numeric escape: digits of base (16 or 8) as one character.
    const auto numeric = [&](char16_t value, int base) {
        for (; i < n; ++i) {
            const char c = raw.at(i);
            const int digit = base == 16 ? HexValue(c) : c >= '0' && c <= '7' ? c - '0' : -1;
            if (digit < 0)
                break;
            // Digits are not limited in count and the value wraps at 16 bits. "\x41" gives 'A'
            // (4*16+1 = 65), and so does "\101" (1*64+0*8+1 = 65).
            value = char16_t(value * base + digit);
        }
        s += QChar(value);
        chopLimit = s.size();
    };
    skipBlanks();
    while (i < n) {
        const char c = raw.at(i);
        if (c == '\\') {
            if (++i >= n)
                break;
            const char e = raw.at(i++);
            static const char named[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                            {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                            {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            const char *hit = nullptr;
            for (const auto &pair : named)
                if (pair[0] == e)
                    hit = pair;
            if (hit) {
                s += QLatin1Char(hit[1]);
            } else if (e == 'x') {
                // A "\x" with no hex digit after it adds nothing, and at the value's end it stops
                // the parse.
                if (i >= n)
                    break;
                if (IsHexDigit(raw.at(i))) {
                    numeric(0, 16);
                    continue;
                }
            } else if (e >= '0' && e <= '7') {
                numeric(char16_t(e - '0'), 8);
                continue;
            } else if (e == '\n' || e == '\r') {
                if (i < n && (raw.at(i) == '\n' || raw.at(i) == '\r') && raw.at(i) != e)
                    ++i;
            }
            // Unknown escapes such as "\q" add nothing.
            chopLimit = s.size();
        } else if (c == '"') {
            ++i;
            quotedValue = true;
            inQuotes = !inQuotes;
            // A quoted value is never cut at its end, so blanks inside the quotes stay.
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quotedValue)
                ChopBlanks(s, chopLimit);
            isList = true;
            list.append(s);
            s.clear();
            quotedValue = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < n && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            s += fromUtf8(QByteArrayView(raw.constData() + i, j - i));
            i = j;
        }
    }
    if (!quotedValue)
        ChopBlanks(s, chopLimit);
    if (isList) {
        text->clear();
        return true;
    }
    // "@ByteArray(" is 11 characters long, so "@ByteArray(abc)" gives "abc". A leading "@@" stands
    // for a single "@".
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            // Bytes, one per character; QSettings hands them out as UTF-8
            // text.
            if (s.startsWith(QLatin1String("@ByteArray("))) {
                *text = QString::fromUtf8(QStringView(s).mid(11).chopped(1).toLatin1());
                return true;
            }
            if (s.startsWith(QLatin1String("@String("))) {
                *text = s.mid(8).chopped(1);
                return true;
            }
            if (s == QLatin1String("@Invalid()"))
                return false;
        }
        if (s.startsWith(QLatin1String("@@")))
            s.remove(0, 1);
    }
    *text = s;
    return true;
}

// Writes bytes that IniValueText reads back as value. Text holding a NUL is wrapped in
// "@String(...)", and text starting with "@" gets a second "@". The value is quoted when it holds
// ";", "," or "=", or starts or ends with a space.
QByteArray IniRawValue(const QString &value)
{
    QString s = value;
    if (s.contains(QChar(0)))
        s = QStringLiteral("@String(") + s + u')';
    else if (s.startsWith(u'@'))
        s.prepend(u'@');
    QByteArray out;
    // Fed one character at a time, as QSettings does: a surrogate without
    // its partner becomes U+FFFD, or nothing at the very end.
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    bool quotes = false;
    bool hexNext = false; // a digit after a numeric escape would join it
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == ';' || c == ',' || c == '=')
            quotes = true;
        // After "\0" or a "\x" escape, each following hex digit is escaped too. U+0001 then "A"
        // becomes "\x1\x41", since "\x1A" would read back as U+001A.
        if (hexNext && IsHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        hexNext = false;
        switch (c) {
        case 0:
            out += "\\0";
            hexNext = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                out += "\\x" + QByteArray::number(c, 16);
                hexNext = true;
            } else {
                out += toUtf8(QStringView(s).mid(i, 1));
            }
        }
    }
    if (quotes || (!out.isEmpty() && (out.front() == ' ' || out.back() == ' '))) {
        out.prepend('"');
        out.append('"');
    }
    return out;
}
