/*
 * Reads an INI file into a map of lower-cased section names, each holding lower-cased keys, so
 * every lookup ignores case; the Read methods consult only that map. Text is decoded as UTF-8 when
 * a byte-order mark starts it and through FromCp1251 otherwise. IniValue strips matching quotes,
 * and StrToIntDef parses decimal or hex integers, falling back to a default; ReadInteger and
 * ReadBool build on it.
 */
#include "data/inifile.h"

#include "data/codec.h"
#include "data/regularfile.h"

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName)
{
    QByteArray data;
    // An unreadable or oversized file leaves no sections, so every read returns its default.
    if (!ReadRegularFile(fileName, &data, MaxFileSize))
        return;
    // An editor that saves UTF-8 may put a byte-order mark first; it would
    // otherwise hide the first section.
    const bool utf8 = data.startsWith("\xEF\xBB\xBF");
    if (utf8)
        data.remove(0, 3);
    const QList<QByteArray> lines = data.split('\n');
    QHash<QString, QString> *current = nullptr;
    for (const QByteArray &raw : lines) {
        // Trimming also removes the carriage return of CRLF line ends.
        const QString line = (utf8 ? QString::fromUtf8(raw) : FromCp1251(raw)).trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // A header without a closing bracket is skipped, and the keys after it still go to the
            // previous section.
            if (close < 0)
                continue;
            // For example "[ Main ]" becomes "main". A repeated header reopens the same section.
            const QString name = line.mid(1, close - 1).trimmed().toLower();
            current = &m_sections[name];
            continue;
        }
        // Keys before the first section header are dropped.
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without '=' and lines with an empty key such as "=x".
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        // The first value of a duplicated key wins.
        if (!current->contains(key))
            current->insert(key, IniValue(line.mid(eq + 1)));
    }
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return def;
    const auto v = s->constFind(key.toLower());
    return v == s->constEnd() ? def : *v;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QString text = ReadString(section, key, QString());
    // An empty value gives def. ReadBool passes 0 or 1 as def, so "0" reads false, any other
    // number reads true, and text that is not a number gives the default.
    return text.isEmpty() ? def : StrToIntDef(text, def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString &section) const
{
    return m_sections.contains(section.toLower());
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.toLower());
    return s != m_sections.constEnd() && s->contains(key.toLower());
}

QString IniValue(const QString &written)
{
    const QString value = written.trimmed();
    // For example 'abc' becomes abc; a lone quote or mismatched quotes stay as written.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

int StrToIntDef(const QString &text, int def)
{
    QString t = text.trimmed();
    bool negative = false;
    // The sign comes before any hex prefix: "-$1F" gives -31, and "0x" alone gives def.
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return def;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return def;
    const qlonglong s = negative ? -v : v;
    // Values outside int give def; for example "$80000000" is 2147483648, one past the largest
    // int.
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        return def;
    return static_cast<int>(s);
}
