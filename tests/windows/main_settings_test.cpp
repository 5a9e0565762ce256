#include "windows/main_fixture.h"

#include "data/usersettings.h"
#include "services/history_combo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class MainWindowSettings : public TMainWindowFixture
{
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        MakeCatalogue();
        settings = TRegistryIniFile(QStringLiteral("Software\\selbran\\trevin\\2.0")).FileName();
        QFile::remove(settings);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    }
    void TearDown() override
    {
        QFile::remove(settings);
        TMainWindowFixture::TearDown();
    }
    QStringList History(TfrmMain &w)
    {
        const auto *box = w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    // Searches for each text in the goods-name box, then "Выход".
    void SearchAndClose(TfrmMain &w, const QStringList &texts)
    {
        auto *box = w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
        for (const QString &text : texts) {
            box->setEditText(text);
            RememberComboText(box);
        }
        w.findChild<QAction *>(QStringLiteral("N5"))->trigger();
    }
    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void Write(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(data), data.size());
    }

    QString settings;
};

const QByteArray kHistory = "[2.0]\ncbFindGoodName\\Count=1\ncbFindGoodName\\Strting0=bread\n";

} // namespace

// The settings name led to the program's own files or to what is no
// settings file: a run that searched and closed reads none of it and leaves
// it byte for byte. A link to a settings file updates the file it leads to.
TEST_F(MainWindowSettings, OnlyASettingsFileIsWrittenWhateverLeadsToIt)
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    const struct {
        const char *name;
        QString target;     // empty: the settings name itself
        QByteArray content; // empty: the catalogue as made
        bool settingsFile;
    } cases[] = {
        {"link to trevin.ini", Path(QStringLiteral("trevin.ini")), "[main]\nprotocol=sqlite\n" + kHistory, false},
        {"link to the catalogue", Path(QStringLiteral("trevin.dat")), QByteArray(), false},
        {"link to city.ini", Path(QStringLiteral("city_sp/city.ini")), "[main]\nbutton=0\n" + kHistory, false},
        {"link to the SQL log", Path(QStringLiteral("trevin.log")), kHistory, false},
        {"link to a passwd copy", Path(QStringLiteral("etc/passwd")),
         "root:x:0:0:root:/root:/bin/bash\nuser:x:1000:1000::/home/user:/bin/sh\n", false},
        {"link to a settings file", Path(QStringLiteral("elsewhere/trevin.conf")), kHistory, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.target.isEmpty() ? settings : c.target;
        if (!c.content.isEmpty()) {
            Write(file, c.content);
        }
        if (!c.target.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.target, settings));
        }
        // What a save killed beside the file it leads to left behind.
        const QString leftover = QFileInfo(file).dir().filePath(QStringLiteral(".trevin-save-%1-a1B2c3").arg(gone));
        Write(leftover, "half");
        const QByteArray before = Read(file);
        {
            auto w = Start();
            EXPECT_EQ(History(*w), c.settingsFile ? QStringList{QStringLiteral("bread")} : QStringList{});
            SearchAndClose(*w, {QStringLiteral("молоко")});
        }
        EXPECT_EQ(QFileInfo(settings).isSymLink(), !c.target.isEmpty());
        if (c.settingsFile) {
            EXPECT_EQ(History(*Start()), (QStringList{QStringLiteral("молоко"), QStringLiteral("bread")}));
            EXPECT_FALSE(QFile::exists(leftover));
        } else {
            EXPECT_EQ(Read(file), before);
            EXPECT_EQ(History(*Start()), QStringList{});
        }
        QFile::remove(settings);
        QFile::remove(leftover);
    }
}

// Long searches never make a file the next start refuses to read: older
// and longer texts give way, and each run's newest search stays.
TEST_F(MainWindowSettings, LongSearchesKeepTheFileReadable)
{
    const QString letters5k(5000, u'ж');
    // Eight boxes of twenty texts, a few KB short of the limit.
    QByteArray page = "[2.0]\n";
    for (const char *box : {"cbFindEnprAttr", "cbFindEnprName", "cbFindEnprPeople", "cbFindEnprPhone", "cbFindEnprPost",
                            "cbFindEnprWeb", "cbFindGoodEnprName", "cbFindGoodName"}) {
        page += QByteArray(box) + "\\Count=20\n";
        for (int i = 0; i < 20; ++i)
            page += QByteArray(box) + "\\Strting" + QByteArray::number(i) + "=" + QByteArray::number(i) +
                    QByteArray(6490, 'a') + '\n';
    }
    ASSERT_LT(page.size(), TRegistryIniFile::MaxFileSize);
    ASSERT_GT(page.size() + 10000, TRegistryIniFile::MaxFileSize);
    QStringList many;
    for (int i = 0; i < 17; ++i)
        many << QString::number(i) + QString(32000, u'ё');
    const struct {
        const char *name;
        QByteArray file;
        QStringList searches;
    } cases[] = {{"a file near the limit, one long search", page, {letters5k}},
                 {"seventeen very long searches", QByteArray(), many}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings);
        if (!c.file.isEmpty())
            Write(settings, c.file);
        SearchAndClose(*Start(), c.searches);
        EXPECT_LE(QFileInfo(settings).size(), TRegistryIniFile::MaxFileSize);
        // The next run reads it, and its own search is kept as well.
        const QString next = QStringLiteral("следующий ") + QString(30000, u'щ');
        {
            auto w = Start();
            ASSERT_FALSE(History(*w).isEmpty());
            EXPECT_EQ(History(*w).first(), c.searches.back());
            SearchAndClose(*w, {next});
        }
        EXPECT_LE(QFileInfo(settings).size(), TRegistryIniFile::MaxFileSize);
        const QStringList after = History(*Start());
        ASSERT_FALSE(after.isEmpty());
        EXPECT_EQ(after.first(), next);
    }
}

// Another program holds the settings file's lock: a run starts without
// the file's histories after a short wait and ends after one bounded wait,
// leaving the file as it was. A file rewritten where it is under the lock is
// read only once it is whole.
TEST_F(MainWindowSettings, ALockHeldElsewhereIsWaitedForOnceAndBriefly)
{
    Write(settings, kHistory);
    const int fd = ::open(QFile::encodeName(settings).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QElapsedTimer clock;
        clock.start();
        auto w = Start();
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(History(*w), QStringList{});
        clock.restart();
        SearchAndClose(*w, {QStringLiteral("молоко %1").arg(run)});
        w.reset();
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_EQ(Read(settings), kHistory);
    }

    // Half of a new page now, the rest a little later, then the lock goes.
    const QByteArray whole = "[2.0]\ncbFindGoodName\\Count=2\ncbFindGoodName\\Strting0=" + QByteArray(4000, 'n') +
                             "\ncbFindGoodName\\Strting1=bread\n";
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, whole.constData(), 60, 0), 60);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(::pwrite(fd, whole.constData() + 60, size_t(whole.size() - 60), 60), whole.size() - 60);
        ::flock(fd, LOCK_UN);
    });
    auto w = Start();
    writer.join();
    ::close(fd);
    EXPECT_EQ(History(*w), (QStringList{QString(4000, u'n'), QStringLiteral("bread")}));
}

// A line something else added to the program's own file: the run keeps the
// file's bytes beside it, under a name no earlier copy has, and the next
// start shows its search. Through a link, only a file with the program's
// group is written; anything else stays byte for byte. A first start leaves
// the working folder alone.
TEST_F(MainWindowSettings, AnUnreadableFileIsKeptAsideAndOnlyOursIsWrittenThroughALink)
{
    const struct {
        const char *name;
        QByteArray content;
        const char *target; // a link to it in place of the file
        mode_t mode = 0644;
    } cases[] = {
        {"stray word", kHistory + "hello\n", nullptr, 0600},
        {"form feed", kHistory + "\f\n", nullptr, 0640},
        {"NUL tail", kHistory + QByteArray(16, '\0'), nullptr},
        {"comment line", "# my searches\n" + kHistory, nullptr},
        {"Latin-1", "[2.0]\ncbFindGoodName\\Count=1\ncbFindGoodName\\Strting0=caf\xE9\n", "latin1.conf"},
        {"mimeapps.list",
         "[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\ntext/plain=gedit.desktop;\n",
         "mimeapps.list"},
        {"KEY=\"value\"", "PRETTY_NAME=\"Debian GNU/Linux 12\"\nNAME=\"Debian GNU/Linux\"\nID=debian\n", "os-release"},
        {"empty file", QByteArray(), "empty.conf"},
        {"another copy's trevin.ini",
         "[main]\nprotocol=mysql\n[protocol_mysql]\nuser=" + ToCp1251(QStringLiteral("кассир")) +
             "\npassword=" + ToCp1251(QStringLiteral("пароль;2024")) + '\n',
         "other/trevin.ini"},
    };
    QStringList aside;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.target ? Path(QStringLiteral("elsewhere/") + QLatin1String(c.target)) : settings;
        Write(file, c.content);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        if (c.target) {
            ASSERT_TRUE(QFile::link(file, settings));
        }
        SearchAndClose(*Start(), {QStringLiteral("молоко")});
        const QStringList next = History(*Start());
        EXPECT_EQ(QFileInfo(settings).isSymLink(), c.target != nullptr);
        if (c.target) {
            EXPECT_EQ(Read(file), c.content);
            EXPECT_EQ(next, QStringList{});
        } else {
            // Each kept copy under a name of its own.
            aside << settings + QStringLiteral(".unreadable") +
                         (aside.isEmpty() ? QString() : QStringLiteral("-%1").arg(aside.size() + 1));
            EXPECT_EQ(Read(aside.back()), c.content);
            EXPECT_EQ(next, QStringList{QStringLiteral("молоко")});
            EXPECT_EQ(QFileInfo(settings).permissions(), QFileInfo(aside.back()).permissions());
        }
        QFile::remove(settings);
    }
    EXPECT_EQ(QDir(QFileInfo(settings).path()).entryList(QDir::Files | QDir::Hidden).size(), aside.size());

    // No settings folder yet: a dead run's copy in the working folder stays.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(10000));
    const QString keep = QStringLiteral(".trevin-save-%1-keepme").arg(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    ASSERT_TRUE(QDir(QFileInfo(settings).path()).removeRecursively());
    const QString working = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path(QStringLiteral("elsewhere"))));
    Write(Path(QStringLiteral("elsewhere/")) + keep, "someone's");
    SearchAndClose(*Start(), {QStringLiteral("молоко")});
    EXPECT_TRUE(QFile::exists(keep));
    QDir::setCurrent(working);
}
