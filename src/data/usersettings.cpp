#include "data/usersettings.h"

#include "data/inifile.h"
#include "data/regularfile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flushes take turns through a lock on the user's file itself, and readers
// share it, so that a file rewritten where it is (it has other names, or its
// folder takes no new file) is never read half-written. The system drops the
// lock when the run ends, however it ends, so no lock file is ever left
// behind. One that waited may find the name taken by the file a flush put in
// its place; it then locks that one.
class TFileLock
{
public:
    enum TResult { Locked, Missing, Refused, Busy };

    TFileLock() = default;
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
    ~TFileLock() { Release(); }
    int Fd() const { return m_fd; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Shared to read (a missing file stays missing), exclusive to write (a
    // missing one is made, empty, with mode when given, and created says
    // so). Refused when the name leads to no regular file, Busy when the
    // lock was not had in time.
    TResult Take(const QByteArray &path, bool exclusive, int waitMs, bool *created = nullptr, int mode = -1)
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            struct stat named;
            bool made = false;
            int fd;
            if (::lstat(path.constData(), &named) != 0 && errno == ENOENT) {
                if (!exclusive)
                    return Missing;
                // Never more open than mode while it is made, then exactly
                // mode, whatever the umask.
                fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                            mode >= 0 ? mode_t(mode) & 0777 : 0666);
                made = fd >= 0;
                if (made && mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
                    ::close(fd);
                    ::unlink(path.constData());
                    return Refused;
                }
                if (fd < 0 && errno == EEXIST && !deadline.hasExpired())
                    continue;
            } else {
                fd = ::open(path.constData(), (exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            }
            struct stat locked;
            if (fd < 0)
                return Refused;
            if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
                ::close(fd);
                return Refused;
            }
            while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
                const bool held = errno == EWOULDBLOCK || errno == EINTR;
                if (!held || deadline.hasExpired()) {
                    ::close(fd);
                    return held ? Busy : Refused;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (::stat(path.constData(), &named) == 0 && named.st_dev == locked.st_dev &&
                named.st_ino == locked.st_ino) {
                m_fd = fd;
                if (created)
                    *created = made;
                return Locked;
            }
            ::close(fd);
            if (deadline.hasExpired())
                return Busy;
        }
    }

private:
    int m_fd = -1;
};

// The whole file open on fd into data; false when it holds more than
// maxSize bytes.
bool ReadOpenFile(int fd, QByteArray *data, qint64 maxSize)
{
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(data->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || data->size() + n > maxSize) {
            if (n != 0)
                data->clear();
            return n == 0;
        }
        data->append(buffer, qsizetype(n));
    }
}

// Moves the file at path, which cannot be read as settings, under a name
// of its own beside it, never over a copy kept before; false when it could
// not go.
bool SetAside(const QByteArray &path)
{
    for (int n = 1; n <= 100; ++n) {
        const QByteArray aside = path + ".unreadable" + (n > 1 ? '-' + QByteArray::number(n) : QByteArray());
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system that cannot rename without replacing: a second
        // name, then the first one goes.
        if (::link(path.constData(), aside.constData()) == 0)
            return ::unlink(path.constData()) == 0;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

TRegistryIniFile::TSectionValues SectionOf(const TIniValues &values, const QString &prefix)
{
    TRegistryIniFile::TSectionValues section;
    for (auto it = values.lowerBound(prefix); it != values.end() && it.key().startsWith(prefix); ++it) {
        QString text;
        if (IniValueText(it.value(), &text))
            section.insert(it.key().mid(prefix.size()), text);
    }
    return section;
}

void RemoveSection(TIniValues &values, const QString &prefix)
{
    auto it = values.lowerBound(prefix);
    while (it != values.end() && it.key().startsWith(prefix))
        it = values.erase(it);
}

} // namespace

TRegistryIniFile::TRegistryIniFile(const QString &key, const QStringList &keptFiles) : m_kept(keptFiles)
{
    QStringList parts = key.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    const QString org = parts.value(0, QStringLiteral("selbran"));
    const QString app = parts.value(1, QStringLiteral("trevin"));
    m_group = parts.mid(2).join(u'/');
    m_path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + org + u'/' + app +
             QStringLiteral(".conf");
    // A FIFO, a device, one of this program's own files or a link to
    // another program's text in its place reads as no settings and is never
    // written. The settings file itself holding anything else (too much, a
    // stray line) reads as none too, and is moved aside when this run saves.
    // A file another run holds too long reads as none as well, but takes
    // this run's changes at the end.
    QByteArray data;
    TFileLock lock;
    switch (lock.Take(QFile::encodeName(m_path), false, ReadLockWaitMs)) {
    case TFileLock::Missing:
    case TFileLock::Busy: m_readable = true; break;
    case TFileLock::Refused: m_readable = false; break;
    case TFileLock::Locked: m_readable = Judge(lock.Fd(), &data) != TContent::Refused; break;
    }
    m_read = m_values = ParseIniLayout(data);
    // A killed save leaves its copy beside the file it replaces, which a
    // link may put in another folder. A folder not made yet has none (and
    // an empty name would be the working folder).
    const QString folder = QFileInfo(QFileInfo(m_path).path()).canonicalFilePath();
    if (!folder.isEmpty())
        RemoveLeftoversOfEndedRuns(folder, QLatin1String(kSavePrefix));
    const QString real = QFileInfo(m_path).canonicalFilePath();
    const QString target = real.isEmpty() ? QString() : QFileInfo(real).path();
    if (m_readable && !target.isEmpty() && target != folder)
        RemoveLeftoversOfEndedRuns(target, QLatin1String(kSavePrefix));
}

TRegistryIniFile::TContent TRegistryIniFile::Judge(int fd, QByteArray *data) const
{
    if (IsKept(fd))
        return TContent::Refused;
    // Through a link, only a file this program wrote: another program's
    // file is valid ini as well.
    const bool plain = IsPlain(fd);
    if (ReadOpenFile(fd, data, MaxFileSize) && IsSettingsLayout(*data) && (plain || HoldsGroup(ParseIniLayout(*data))))
        return TContent::Settings;
    data->clear();
    return plain ? TContent::SetAside : TContent::Refused;
}

// The settings name itself is the file open on fd, and its only name.
bool TRegistryIniFile::IsPlain(int fd) const
{
    struct stat named;
    struct stat opened;
    return ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 && S_ISREG(named.st_mode) &&
           named.st_nlink == 1 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

bool TRegistryIniFile::HoldsGroup(const TIniValues &values) const
{
    const QString prefix = m_group.isEmpty() ? QString() : m_group + u'/';
    const auto it = values.lowerBound(prefix);
    return it != values.end() && it.key().startsWith(prefix);
}

bool TRegistryIniFile::IsKept(int fd) const
{
    return std::any_of(m_kept.begin(), m_kept.end(), [fd](const QString &file) { return SameFile(fd, file); });
}

TRegistryIniFile::~TRegistryIniFile()
{
    try {
        if (m_unsaved)
            Flush();
    } catch (...) {
        // The settings are not saved; the program ends all the same.
    }
}

QString TRegistryIniFile::SectionPath(const QString &section) const
{
    return m_group.isEmpty() ? section : m_group + u'/' + section;
}

QString TRegistryIniFile::Path(const QString &section, const QString &name) const
{
    return SectionPath(section) + u'/' + name;
}

QString TRegistryIniFile::ReadString(const QString &section, const QString &name, const QString &def) const
{
    const auto it = m_values.find(Path(section, name));
    QString text;
    return it != m_values.end() && IniValueText(*it, &text) ? text : def;
}

int TRegistryIniFile::ReadInteger(const QString &section, const QString &name, int def) const
{
    const auto it = m_values.find(Path(section, name));
    QString text;
    return it != m_values.end() && IniValueText(*it, &text) ? StrToIntDef(text, def) : def;
}

bool TRegistryIniFile::ReadBool(const QString &section, const QString &name, bool def) const
{
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TRegistryIniFile::WriteString(const QString &section, const QString &name, const QString &value)
{
    m_values.insert(Path(section, name), IniRawValue(value));
    m_unsaved = true;
}

void TRegistryIniFile::WriteInteger(const QString &section, const QString &name, int value)
{
    WriteString(section, name, QString::number(value));
}

void TRegistryIniFile::WriteBool(const QString &section, const QString &name, bool value)
{
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistryIniFile::ValueExists(const QString &section, const QString &name) const
{
    return m_values.contains(Path(section, name));
}

void TRegistryIniFile::EraseSection(const QString &section)
{
    m_values.remove(SectionPath(section));
    RemoveSection(m_values, SectionPath(section) + u'/');
    m_unsaved = true;
}

QStringList TRegistryIniFile::ReadSection(const QString &section) const
{
    const QString prefix = SectionPath(section) + u'/';
    QStringList names;
    for (auto it = m_values.lowerBound(prefix); it != m_values.end() && it.key().startsWith(prefix); ++it)
        if (!it.key().mid(prefix.size()).contains(u'/'))
            names << it.key().mid(prefix.size());
    return names;
}

TRegistryIniFile::TSectionValues TRegistryIniFile::ReadSectionValues(const QString &section) const
{
    return SectionOf(m_values, SectionPath(section) + u'/');
}

void TRegistryIniFile::SetSectionMerge(const QString &section, TSectionMerge merge)
{
    m_merges.insert(SectionPath(section), std::move(merge));
}

void TRegistryIniFile::SetSectionShrink(const QString &section, TSectionShrink shrink)
{
    m_shrinks.insert(SectionPath(section), std::move(shrink));
}

TIniValues TRegistryIniFile::Merged(const TIniValues &file) const
{
    TIniValues merged = file;
    QStringList merging;
    for (auto it = m_merges.begin(); it != m_merges.end(); ++it) {
        const QString prefix = it.key() + u'/';
        merging << prefix;
        const TSectionValues read = SectionOf(m_read, prefix);
        const TSectionValues mine = SectionOf(m_values, prefix);
        if (read == mine)
            continue;
        const TSectionValues result = it.value()(read, mine, SectionOf(file, prefix));
        RemoveSection(merged, prefix);
        for (auto v = result.begin(); v != result.end(); ++v)
            merged.insert(prefix + v.key(), IniRawValue(v.value()));
    }
    const auto isMerged = [&merging](const QString &key) {
        return std::any_of(merging.begin(), merging.end(), [&key](const QString &p) { return key.startsWith(p); });
    };
    // Every other value this run changed, set or erased, over the file's.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        const auto before = m_read.find(it.key());
        if ((before == m_read.end() || *before != *it) && !isMerged(it.key()))
            merged.insert(it.key(), *it);
    }
    for (auto it = m_read.begin(); it != m_read.end(); ++it)
        if (!m_values.contains(it.key()) && !isMerged(it.key()))
            merged.remove(it.key());
    return merged;
}

// Values of the sections that may shrink give way, the heaviest first,
// until the page is no larger than what a start reads; false when it cannot
// get so small.
bool TRegistryIniFile::FitToLimit(TIniValues &values, QByteArray &page) const
{
    QMap<QString, TSectionValues> sections;
    QMap<QString, TSectionValues> read;
    QMap<QString, TSectionValues> mine;
    for (auto it = m_shrinks.begin(); it != m_shrinks.end(); ++it) {
        const QString prefix = it.key() + u'/';
        sections.insert(it.key(), SectionOf(values, prefix));
        read.insert(it.key(), SectionOf(m_read, prefix));
        mine.insert(it.key(), SectionOf(m_values, prefix));
    }
    while (page.size() > MaxFileSize) {
        // Shrunk by about as much as is too much, then measured again.
        for (qint64 excess = page.size() - MaxFileSize; excess > 0;) {
            QString heaviest;
            TShrunk best;
            for (auto it = m_shrinks.begin(); it != m_shrinks.end(); ++it) {
                TShrunk shrunk = it.value()(sections.value(it.key()), read.value(it.key()), mine.value(it.key()));
                if (shrunk.weight > best.weight) {
                    heaviest = it.key();
                    best = std::move(shrunk);
                }
            }
            if (best.weight < 0)
                return false;
            const QString prefix = heaviest + u'/';
            qint64 before = 0;
            for (auto it = values.lowerBound(prefix); it != values.end() && it.key().startsWith(prefix); ++it)
                before += it.key().size() + it.value().size();
            RemoveSection(values, prefix);
            for (auto v = best.values.begin(); v != best.values.end(); ++v) {
                const QByteArray raw = IniRawValue(v.value());
                values.insert(prefix + v.key(), raw);
                before -= prefix.size() + v.key().size() + raw.size();
            }
            sections.insert(heaviest, best.values);
            excess -= qMax<qint64>(before, 1);
        }
        page = WriteIniLayout(values);
    }
    return true;
}

bool TRegistryIniFile::Flush()
{
    if (!m_readable)
        return false;
    m_unsaved = false;
    if (m_values == m_read)
        return true;
    QDir().mkpath(QFileInfo(m_path).path());
    const QByteArray name = QFile::encodeName(m_path);
    TFileLock lock;
    bool created = false;
    if (lock.Take(name, true, LockWaitMs, &created) != TFileLock::Locked)
        return false;
    // What the file holds now, another program's changes included; one that
    // has become unreadable, or no settings at all, is left as it is. The
    // program's own is moved aside, once, and a new one started.
    QByteArray data;
    TContent content = Judge(lock.Fd(), &data);
    bool setAside = false;
    struct stat old;
    if (content == TContent::SetAside && ::fstat(lock.Fd(), &old) == 0 && SetAside(name)) {
        lock.Release();
        // The searches stay as private as the user made the file kept
        // aside, whatever the umask.
        if (lock.Take(name, true, LockWaitMs, &created, int(old.st_mode & 07777)) != TFileLock::Locked)
            return false;
        content = Judge(lock.Fd(), &data);
        setAside = true;
    }
    bool written = content == TContent::Settings;
    TIniValues merged;
    QByteArray page;
    if (written) {
        // A new file in place of one set aside starts from what this run
        // read.
        merged = Merged(setAside && created ? m_read : ParseIniLayout(data));
        page = WriteIniLayout(merged);
        written = FitToLimit(merged, page) &&
                  (page == data || ReplaceOpenRegularFile(lock.Fd(), m_path, page) == TWriteResult::Written);
    }
    // A file this flush made for nothing goes again.
    if (created && (!written || page.isEmpty()))
        ::unlink(name.constData());
    if (!written)
        return false;
    m_read = m_values = merged;
    return true;
}
