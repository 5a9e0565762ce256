#pragma once
// The user's settings key (HKEY_CURRENT_USER\Software\selbran\trevin\2.0 on
// Windows): sections are sub-keys, every value is stored as text (integers in
// decimal, booleans "1"/"0"). Here the key is the user's file
// $XDG_CONFIG_HOME/selbran/trevin.conf (~/.config when unset), in QSettings'
// ini layout. It is read once, under a shared lock, only as a regular file
// of bounded size that holds settings lines and is none of the program's own
// files. Reached through a link, or by a name the file shares with others,
// it must hold values of the group as well. Anything else is left as it is,
// unwritten; but the program's own file (that name itself, its only name)
// that it cannot read is moved aside by the next flush, to
// "trevin.conf.unreadable" or, when that is taken, "...unreadable-2" and on,
// and a new one started with its permission bits. A flush locks it, reads
// it again, puts this run's changes over what it holds by then (so the
// changes of a program running beside this one survive) and replaces it by a
// file written whole in the same folder. Nothing is written when nothing
// changed, and never a file over the size that is read.

#include "data/settingsformat.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class TRegistryIniFile
{
public:
    // Names to texts, within one section.
    using TSectionValues = QMap<QString, QString>;
    // What a section this run changed holds after a flush, given the section
    // as this run read it, as this run leaves it, and as the file holds it
    // now.
    using TSectionMerge = std::function<TSectionValues(const TSectionValues &read, const TSectionValues &mine,
                                                       const TSectionValues &file)>;

    // key: "Software\selbran\trevin\2.0"-style path; the first two parts after
    // "Software" are the organisation and application, the rest the group.
    // keptFiles: the program's own files, never written as settings
    // whatever link leads to them.
    explicit TRegistryIniFile(const QString &key, const QStringList &keptFiles = {});
    ~TRegistryIniFile();
    TRegistryIniFile(const TRegistryIniFile &) = delete;
    TRegistryIniFile &operator=(const TRegistryIniFile &) = delete;

    // A section without the value that gives way first when the file would
    // grow over MaxFileSize, and how heavy that value is (the heaviest of
    // all sections goes first); weight below 0 when nothing may go.
    struct TShrunk {
        TSectionValues values;
        qint64 weight = -1;
    };
    // Given the section as the file would hold it, as this run read it and
    // as this run leaves it.
    using TSectionShrink =
        std::function<TShrunk(const TSectionValues &values, const TSectionValues &read, const TSectionValues &mine)>;

    // Larger settings files are taken for empty (and the program's own set
    // aside): no history holds so much.
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    // How long a flush waits for another program's flush to end.
    static constexpr int LockWaitMs = 5000;
    // How long the start waits for one to end before it reads the file; the
    // start then goes on without the file's settings.
    static constexpr int ReadLockWaitMs = 1000;
    // The user's file.
    const QString &FileName() const { return m_path; }

    QString ReadString(const QString &section, const QString &name, const QString &def) const;
    int ReadInteger(const QString &section, const QString &name, int def) const;
    bool ReadBool(const QString &section, const QString &name, bool def) const;
    void WriteString(const QString &section, const QString &name, const QString &value);
    void WriteInteger(const QString &section, const QString &name, int value);
    void WriteBool(const QString &section, const QString &name, bool value);
    bool ValueExists(const QString &section, const QString &name) const;
    void EraseSection(const QString &section);
    QStringList ReadSection(const QString &section) const;
    TSectionValues ReadSectionValues(const QString &section) const;
    // Without one, each value of the section that this run changed is put
    // over the file's own.
    void SetSectionMerge(const QString &section, TSectionMerge merge);
    // Without one, nothing of the section gives way.
    void SetSectionShrink(const QString &section, TSectionShrink shrink);
    // True when the file holds this run's changes. One that failed is not
    // tried again when this object goes, unless something changed since.
    bool Flush();

private:
    QString SectionPath(const QString &section) const;
    QString Path(const QString &section, const QString &name) const;
    TIniValues Merged(const TIniValues &file) const;
    bool FitToLimit(TIniValues &values, QByteArray &page) const;
    bool IsKept(int fd) const;
    bool IsPlain(int fd) const;
    bool HoldsGroup(const TIniValues &values) const;
    // What the file open on fd is to this run: settings (data then holds
    // them), the program's own file holding none it can read, or what is
    // never written.
    enum class TContent { Settings, SetAside, Refused };
    TContent Judge(int fd, QByteArray *data) const;
    QString m_path;
    QString m_group;
    QStringList m_kept;
    bool m_readable = false;
    bool m_unsaved = false; // changed since the last flush
    TIniValues m_read;      // the file as this run last read or wrote it
    TIniValues m_values;    // the same with this run's changes
    QMap<QString, TSectionMerge> m_merges;
    QMap<QString, TSectionShrink> m_shrinks;
};
