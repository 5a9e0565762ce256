/*
 * Tests of the main window's start-up and of how it keeps the search histories between runs, for
 * the local sqlite version and for the network version against a test MariaDB. Each test prepares
 * files through the fixture (MakeCatalogue, WriteIni, WriteFile). It then either calls Start() to
 * build a TfrmMain and inspects it, partly through Peer, or calls HaltCode() to run a start-up
 * that must end the program. Messages the program showed collect in `shown`, and the globals
 * Protocol, IsNetwork, MasterDb, CurrentDb and StatDatabase are checked after the run. Histories
 * are typed into combo boxes, recorded with RememberComboText and saved by triggering the "N5"
 * action, so every save test needs a second Start() to see what was kept. Server tests begin with
 * REQUIRE_MYSQL and build their databases with RunOnServer.
 */
#include "windows/main_fixture.h"
#include "windows/main_peer.h"

#include "components/SDialogs.h"
#include "platform/application.h"
#include "data/codec.h"
#include "data/usersettings.h"
#include "services/globals.h"
#include "services/history_combo.h"
#include "fifo.h"
#include "tmpfs.h"
#include "testenv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Adds nothing to the fixture; it names the suite for the start-up tests and is the base of
// MainWindowNetwork below.
class MainWindowStart : public TMainWindowFixture
{};

} // namespace

TEST_F(MainWindowStart, LocalVersionWithDefaults)
{
    // No ini is written here, so every value checked below comes from the defaults: the sqlite
    // protocol and trevin.dat in the program's folder.
    MakeCatalogue();
    auto w = Start();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(Protocol, QStringLiteral("sqlite"));
    EXPECT_FALSE(IsNetwork);
    EXPECT_EQ(Peer(*w).AppDir(), AppDir());
    EXPECT_EQ(Peer(*w).ZConnection1().Database, Path(QStringLiteral("trevin.dat")));
    EXPECT_TRUE(w->windowTitle().startsWith(kTitle + QStringLiteral(" Информация от ")));
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("2026")));
    // The data date the Russian way, whatever the user's locale.
    EXPECT_EQ(w->windowTitle(), kTitle + QStringLiteral(" Информация от 30.11.2026 10:15:00 (локальная версия)"));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" (локальная версия)")));
    // The minimum size and the start size are the same, so the window opens at its smallest
    // allowed size.
    EXPECT_EQ(w->minimumSize(), QSize(800, 550));
    EXPECT_EQ(w->size(), QSize(800, 550));
    // Kind -1 and sort column 0 are the history's state before any search has been made.
    EXPECT_EQ(Peer(*w).History().Kind, -1);
    EXPECT_EQ(Peer(*w).History().GoodSortCol, 0);
    EXPECT_EQ(Peer(*w).PhoneWnd(), -1);
    EXPECT_FALSE(Peer(*w).FirmHasPrd());
    EXPECT_TRUE(Peer(*w).TransferCities().isEmpty());
    EXPECT_TRUE(Peer(*w).ZConnection1().SQLHourGlass) << "start-up ran to its end";
    // The local version connects once; SwitchesToTheCurrentCatalogue expects two for a network
    // catalogue that differs from the master.
    EXPECT_EQ(Peer(*w).ConnectCount(), 1);
    EXPECT_FALSE(w->isMaximized());
    // The window went through the charset fix-up.
    EXPECT_EQ(w->findChild<QComboBox *>(QStringLiteral("cbFindGoodName"))->property("charset").toInt(), 204);
}

TEST_F(MainWindowStart, ProtocolIsCaseSensitive)
{
    MakeCatalogue();
    // "MySQL" differs from "mysql" only by case, yet it is not taken as the network protocol:
    // Protocol keeps the text as written while IsNetwork stays false and the title says local.
    WriteIni(QStringLiteral("[main]\nprotocol=MySQL\n"));
    auto w = Start();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(Protocol, QStringLiteral("MySQL"));
    EXPECT_FALSE(IsNetwork);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" (локальная версия)")));
}

TEST_F(MainWindowStart, MissingDatabaseFileEndsTheProgram)
{
    // The configured path lies in a folder that does not exist, so the database file cannot be
    // found.
    const QString configured = Path(QStringLiteral("нет/каталог.dat"));
    WriteIni(QStringLiteral("[protocol_sqlite]\ndatabase=") + configured + u'\n');
    EXPECT_EQ(HaltCode(), 1);
    // The message wraps the full path in two spaces on each side, the same shape as the library
    // message further down.
    EXPECT_EQ(shown, QStringList{QStringLiteral("  Файл ") + configured + QStringLiteral(" не найден.  ")});

    shown.clear();
    // An empty database value falls back to trevin.dat beside the program, which is missing as
    // well because no catalogue was made in this test.
    WriteIni(QStringLiteral("[protocol_sqlite]\ndatabase=\n"));
    EXPECT_EQ(HaltCode(), 1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("  Файл ") + Path(QStringLiteral("trevin.dat")) +
                                 QStringLiteral(" не найден.  ")});
}

TEST_F(MainWindowStart, MissingClientLibraryEndsTheProgram)
{
    MakeCatalogue();
    const QString library = Path(QStringLiteral("libsqlite3-missing.so"));
    // The override points the connection at a client library file that does not exist; start-up
    // then halts and names that file.
    TZConnection::ClientLibraryOverride() = library;
    EXPECT_EQ(HaltCode(), 1);
    EXPECT_EQ(shown, QStringList{QStringLiteral("  Файл ") + library + QStringLiteral(" не найден.  ")});
}

TEST_F(MainWindowStart, RelativeDatabaseIsFoundBesideTheProgram)
{
    MakeCatalogue(QStringLiteral("data.dat"));
    WriteIni(QStringLiteral("[protocol_sqlite]\ndatabase=data.dat\n"));
    auto w = Start();
    EXPECT_TRUE(shown.isEmpty());
    // The relative name from the ini is resolved against the program's folder, not the working
    // folder.
    EXPECT_EQ(Peer(*w).ZConnection1().Database, Path(QStringLiteral("data.dat")));
}

TEST_F(MainWindowStart, SqlLogOnlyForLoggerOne)
{
    MakeCatalogue();
    // Only logger=1 writes an SQL log; logger=2 leaves no trevin.log.
    WriteIni(QStringLiteral("[main]\nlogger=2\n"));
    Start();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("trevin.log"))));

    // With logger=1 and an empty logger_file, the log goes to trevin.log beside the program and
    // holds the db_date query run at start-up.
    WriteIni(QStringLiteral("[main]\nlogger=1\nlogger_file=\n"));
    Start();
    QFile log(Path(QStringLiteral("trevin.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("select db_date from db_date"));

    // A logger_file with a full path is used in place of trevin.log.
    WriteIni(QStringLiteral("[main]\nlogger=1\nlogger_file=") + Path(QStringLiteral("sql.txt")) + u'\n');
    Start();
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("sql.txt"))));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(MainWindowStart, TransferCities)
{
    MakeCatalogue();
    // Zero, negative and non-numeric counts all give an empty list. count=3 with only city_1 pads
    // the missing entries with "0". Entries come in index order, whatever their order in the file:
    // 3452, then 351.
    const struct {
        QString ini;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("[transfer_city]\ncount=0\ncity_1=343\n"), {}},
        {QStringLiteral("[transfer_city]\ncount=-1\ncity_1=343\n"), {}},
        {QStringLiteral("[transfer_city]\ncount=abc\ncity_1=343\n"), {}},
        {QStringLiteral("[transfer_city]\ncount=3\ncity_1=343\n"),
         {QStringLiteral("343"), QStringLiteral("0"), QStringLiteral("0")}},
        {QStringLiteral("[transfer_city]\ncount=2\ncity_2=351\ncity_1=3452\n"),
         {QStringLiteral("3452"), QStringLiteral("351")}},
    };
    // Each case rewrites the ini and starts a fresh window, so nothing carries over from the case
    // before.
    for (const auto &c : cases) {
        WriteIni(c.ini);
        auto w = Start();
        EXPECT_EQ(Peer(*w).TransferCities(), c.expected) << c.ini.toStdString();
    }
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(MainWindowStart, CityFileOfTheLocalVersion)
{
    MakeCatalogue();
    auto plain = Start();
    // Without city_sp/city.ini there is no banner button and the main city is 0.
    EXPECT_FALSE(Peer(*plain).BannerButton());
    EXPECT_EQ(Peer(*plain).MainCity(), 0);

    WriteFile(QStringLiteral("city_sp/city.ini"), QStringLiteral("[main]\nmain_city=3452\nbutton=1\n"));
    auto withButton = Start();
    EXPECT_TRUE(Peer(*withButton).BannerButton());
    EXPECT_EQ(Peer(*withButton).MainCity(), 3452);

    // button=2 does not turn the button on, and a file without main_city gives 0.
    WriteFile(QStringLiteral("city_sp/city.ini"), QStringLiteral("[main]\nbutton=2\n"));
    auto two = Start();
    EXPECT_FALSE(Peer(*two).BannerButton());
    EXPECT_EQ(Peer(*two).MainCity(), 0);
}

TEST_F(MainWindowStart, HistoriesOfAllEightBoxesSurviveARestart)
{
    MakeCatalogue();
    QStringList names;
    {
        auto w = Start();
        // The window is shown so that the isVisible check after "Выход" proves the exit action hid
        // it.
        w->show();
        int n = 0;
        for (QComboBox *box : Peer(*w).HistoryBoxes()) {
            names << box->objectName();
            // Two texts per box, "новый" recorded last, so after a restart it must come first and
            // "старый" second.
            box->setEditText(QStringLiteral("старый %1").arg(n));
            RememberComboText(box);
            box->setEditText(QStringLiteral("новый %1").arg(n++));
            RememberComboText(box);
        }
        w->findChild<QAction *>(QStringLiteral("N5"))->trigger(); // "Выход"
        EXPECT_FALSE(w->isVisible());
    }
    // This is the order in which HistoryBoxes returns the boxes; the loops below rely on it to
    // pair each box with its number n.
    EXPECT_EQ(names, (QStringList{QStringLiteral("cbFindEnprName"), QStringLiteral("cbFindEnprAttr"),
                                  QStringLiteral("cbFindEnprPost"), QStringLiteral("cbFindEnprPhone"),
                                  QStringLiteral("cbFindEnprWeb"), QStringLiteral("cbFindEnprPeople"),
                                  QStringLiteral("cbFindGoodName"), QStringLiteral("cbFindGoodEnprName")}));
    // QSettings with organisation "selbran" and application "trevin" reads the same file the
    // window saved. Count is stored as the string "2", and fullscreen as "0" for a window that was
    // not maximised.
    QSettings settings(QStringLiteral("selbran"), QStringLiteral("trevin"));
    EXPECT_EQ(settings.value(QStringLiteral("2.0/cbFindEnprWeb/Count")).toString(), QStringLiteral("2"));
    EXPECT_EQ(settings.value(QStringLiteral("2.0/state/fullscreen")).toString(), QStringLiteral("0"));

    auto again = Start();
    int n = 0;
    for (QComboBox *box : Peer(*again).HistoryBoxes()) {
        ASSERT_EQ(box->count(), 2) << box->objectName().toStdString();
        EXPECT_EQ(box->itemText(0), QStringLiteral("новый %1").arg(n));
        EXPECT_EQ(box->itemText(1), QStringLiteral("старый %1").arg(n++));
    }
}

// The user's settings file is read and written only as a regular file of
// bounded size: anything else in its place starts with no history, closes
// promptly and is left as it was; a file too large is kept aside whole.
TEST_F(MainWindowStart, OnlyARegularSettingsFileOfBoundedSizeIsReadOrWritten)
{
    MakeCatalogue();
    // The registry-style key maps to the settings file path that the QSettings calls in the other
    // tests also reach.
    const QString path = TRegistryIniFile(QStringLiteral("Software\\selbran\\trevin\\2.0")).FileName();
    const QByteArray history = "[2.0]\ncbFindGoodName\\Count=1\ncbFindGoodName\\Strting0=хлеб\n";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Regular holds one history entry. Fifo and Device put something other than a regular file at
    // the path. Huge is a regular file over the size limit.
    enum TKind { Regular, Fifo, Device, Huge };
    const std::pair<TKind, const char *> kinds[] = {
        {Regular, "regular"}, {Fifo, "FIFO"}, {Device, "/dev/zero"}, {Huge, "100 MB"}};
    for (const auto &[kind, kindName] : kinds) {
        SCOPED_TRACE(kindName);
        QFile::remove(path);
        std::unique_ptr<TFifo> fifo;
        QFile file(path);
        if (kind == Fifo) {
            fifo = std::make_unique<TFifo>(path);
            ASSERT_TRUE(fifo->Made());
        } else if (kind == Device) {
            // A symbolic link to /dev/zero, which can be read forever and never reaches an end.
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(history);
            if (kind == Huge) {
                ASSERT_TRUE(file.resize(100 * 1024 * 1024)); // sparse: nothing is written
            }
            file.close();
        }
        // Kept to check afterwards that the run did not swap the link or FIFO for a regular file,
        // and to compare the size of the copy kept aside.
        const QFileInfo before(path);
        const qint64 size = before.size();

        // Opening a FIFO with no writer can block. The three-second bound checks that the start
        // and the save neither hang on it nor read /dev/zero without end.
        QElapsedTimer clock;
        clock.start();
        {
            auto w = Start();
            auto *box = w->findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
            ASSERT_NE(box, nullptr);
            // Only the regular file is read; every other kind starts with an empty box.
            EXPECT_EQ(box->count(), kind == Regular ? 1 : 0);
            box->setEditText(QStringLiteral("молоко"));
            RememberComboText(box);
            w->findChild<QAction *>(QStringLiteral("N5"))->trigger(); // "Выход"
        }
        EXPECT_LT(clock.elapsed(), 3000);

        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        if (kind == Huge) {
            // The oversized file is moved aside whole to ".unreadable", with its 100 MB size
            // unchanged, and a new settings file is written in its place.
            EXPECT_EQ(QFileInfo(path + QStringLiteral(".unreadable")).size(), size);
            QFile::remove(path + QStringLiteral(".unreadable"));
        }
        // The next start shows what the last one kept.
        auto again = Start();
        // Regular keeps the new search above "хлеб". Huge starts fresh and keeps only "молоко".
        // FIFO and device are never written, so the next start is empty too.
        const QStringList expected = kind == Regular ? QStringList{QStringLiteral("молоко"), QStringLiteral("хлеб")}
                                     : kind == Huge ? QStringList{QStringLiteral("молоко")}
                                                    : QStringList{};
        const auto *box = again->findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, expected);
        again.reset();
        QFile::remove(path);
    }
}

// A run killed while it saved leaves the file it was writing beside the
// settings; the next start removes it, and keeps those of runs still going.
TEST_F(MainWindowStart, SettingsCopiesOfEndedRunsAreRemoved)
{
    MakeCatalogue();
    // The process is run to its end so that its pid names a run that is no longer going.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QDir folder = QFileInfo(TRegistryIniFile(QStringLiteral("Software\\selbran\\trevin\\2.0")).FileName()).dir();
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    // Copies left by a save are named ".trevin-save-<pid>-<suffix>" in the settings folder; the
    // pid tells the start-up whether their run has ended.
    const QString left = folder.filePath(QStringLiteral(".trevin-save-%1-a1B2c3").arg(gone));
    // Uses this test process's own pid, standing for a run that is still going.
    const QString running =
        folder.filePath(QStringLiteral(".trevin-save-%1-a1B2c3").arg(QCoreApplication::applicationPid()));
    // Empty files are enough: only their names matter here.
    for (const QString &path : {left, running}) {
        QFile copy(path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    }
    // Start-up alone removes the copy; no search or close is needed.
    Start();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(running));
    QFile::remove(running);
}

namespace {

// The items of the window's goods-name box.
QStringList GoodNameHistory(TfrmMain &w)
{
    const auto *box = w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
    QStringList items;
    // The box check in the loop condition makes a missing box give an empty list instead of a
    // crash.
    for (int i = 0; box && i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A search for text in the window's goods-name box, then "Выход".
void SearchAndClose(TfrmMain &w, const QString &text)
{
    auto *box = w.findChild<QComboBox *>(QStringLiteral("cbFindGoodName"));
    box->setEditText(text);
    RememberComboText(box);
    w.findChild<QAction *>(QStringLiteral("N5"))->trigger();
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // "<missing>" tells a file that could not be opened apart from an empty one, so comparisons
    // fail visibly.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// A full temporary folder or a full settings folder never cuts the user's
// settings file: it holds what it held, or the whole new content.
TEST_F(MainWindowStart, AFullDiskNeverCutsTheSettingsFile)
{
    MakeCatalogue();
    // Twenty texts in each of the eight boxes, some 10 KB.
    QByteArray page = "[2.0]\n";
    // Collects only the goods-name texts, in file order, Strting0 first; these are what the next
    // start should show.
    QStringList stored;
    for (const char *box : {"cbFindEnprAttr", "cbFindEnprName", "cbFindEnprPeople", "cbFindEnprPhone", "cbFindEnprPost",
                            "cbFindEnprWeb", "cbFindGoodEnprName", "cbFindGoodName"}) {
        page += QByteArray(box) + "\\Count=20\n";
        for (int i = 0; i < 20; ++i) {
            const QString text = QStringLiteral("запомненный текст поиска %1").arg(i);
            page += QByteArray(box) + "\\Strting" + QByteArray::number(i) + '=' + text.toUtf8() + '\n';
            if (QByteArray(box) == "cbFindGoodName")
                stored << text;
        }
    }
    page += "state\\fullscreen=0\n";
    // The page must exceed 10 KB so that neither it nor a copy of it fits in the 8 KB temporary
    // mount.
    ASSERT_GT(page.size(), 10 * 1024);

    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    // The guard puts both variables back even when an ASSERT returns early from the test.
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", oldTmp);
        qputenv("XDG_CONFIG_HOME", oldHome);
    });
    const struct {
        const char *name;
        bool fullSettingsFolder; // else the temporary folder is full
        bool search;
    } cases[] = {{"full /tmp, nothing changed", false, false},
                 {"full /tmp, a search", false, true},
                 {"full settings folder, nothing changed", true, false},
                 {"full settings folder, a search", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TSmallTmpfs tmp("size=8k");
        TSmallTmpfs settings("size=16k"); // the file and one page more
        REQUIRE_TMPFS(tmp);
        REQUIRE_TMPFS(settings);
        qputenv("TMPDIR", QFile::encodeName(tmp.Path()));
        // The settings path is worked out only after this line, so it lands on the small mount or
        // in the fixture's folder, depending on the case.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(c.fullSettingsFolder ? settings.Path() : dir.path()));
        const QString path = TRegistryIniFile(QStringLiteral("Software\\selbran\\trevin\\2.0")).FileName();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(page), page.size());
        }
        // Both mounts are filled after the page has been written, so the file starts whole and
        // only later writes meet a full disk.
        tmp.Fill();
        settings.Fill();

        auto w = Start();
        if (c.search)
            SearchAndClose(*w, QStringLiteral("новый текст"));
        else
            w->close();
        w.reset();
        // A save can only succeed with a search to store and room in the settings folder; in every
        // other case the file must keep the exact bytes of the page.
        const bool saved = c.search && !c.fullSettingsFolder;
        if (!saved) {
            EXPECT_EQ(ReadAll(path), page);
        }
        // No temporary copy or leftover of a failed save may remain next to trevin.conf.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("trevin.conf")});
        // A box holds twenty texts: the new search goes first and the oldest stored text drops
        // off, so 20 + 1 leaves the first 19 stored.
        const QStringList expected = saved ? QStringList{QStringLiteral("новый текст")} + stored.mid(0, 19) : stored;
        EXPECT_EQ(GoodNameHistory(*Start()), expected);
    }
}

// Two programs at once each keep their own searches: A starts, B starts,
// B searches and closes, then A searches and closes.
TEST_F(MainWindowStart, TwoProgramsAtOnceEachKeepTheirSearches)
{
    MakeCatalogue();
    {
        QSettings settings(QStringLiteral("selbran"), QStringLiteral("trevin"));
        settings.setValue(QStringLiteral("2.0/cbFindGoodName/Count"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("2.0/cbFindGoodName/Strting0"), QStringLiteral("старое"));
    }
    // Both windows read the settings before either saves; B saves first, so A's later save must
    // not overwrite B's search.
    auto a = Start();
    auto b = Start();
    SearchAndClose(*b, QStringLiteral("бета"));
    b.reset();
    SearchAndClose(*a, QStringLiteral("альфа"));
    a.reset();
    // A's save merges with what B wrote: newest first, then B's search, then the old entry.
    EXPECT_EQ(GoodNameHistory(*Start()),
              (QStringList{QStringLiteral("альфа"), QStringLiteral("бета"), QStringLiteral("старое")}));
}

TEST_F(MainWindowStart, FullscreenValueOtherThanZeroMaximises)
{
    MakeCatalogue();
    // Any value other than "0" maximises the window; "5" checks a value that is neither 0 nor 1.
    QSettings(QStringLiteral("selbran"), QStringLiteral("trevin"))
        .setValue(QStringLiteral("2.0/state/fullscreen"), QStringLiteral("5"));
    auto w = Start();
    EXPECT_TRUE(w->isMaximized());
    w->close();
    QSettings settings(QStringLiteral("selbran"), QStringLiteral("trevin"));
    // Closing the maximised window writes "1", not the "5" it read.
    EXPECT_EQ(settings.value(QStringLiteral("2.0/state/fullscreen")).toString(), QStringLiteral("1"));

    settings.setValue(QStringLiteral("2.0/state/fullscreen"), QStringLiteral("0"));
    // sync writes the value to disk before the next Start() reads the file.
    settings.sync();
    EXPECT_FALSE(Start()->isMaximized());
}

TEST_F(MainWindowStart, AFailedStepIsShownAndEndsTheProgram)
{
    // A file that is no database, a catalogue without its date table, a
    // folder in place of the file: the error is shown once and the program
    // ends, never leaving a window without its later steps' work.
    {
        // Histories are seeded so the end of the test can check that no failing start-up touched
        // them.
        QSettings settings(QStringLiteral("selbran"), QStringLiteral("trevin"));
        settings.setValue(QStringLiteral("2.0/cbFindGoodName/Count"), QStringLiteral("1"));
        settings.setValue(QStringLiteral("2.0/cbFindGoodName/Strting0"), QStringLiteral("хлеб"));
    }
    const struct {
        const char *name;
        std::function<void()> make;
        QString inMessage;
    } cases[] = {
        {"not a database",
         [this] {
             WriteFile(QStringLiteral("trevin.dat"),
                       QStringLiteral("это не база данных, а просто текст. ").repeated(200));
         },
         QString()},
        {"no date table", [this] { MakeCatalogue(QStringLiteral("trevin.dat"), false); }, QStringLiteral("db_date")},
        {"a folder", [this] { QDir().mkpath(Path(QStringLiteral("trevin.dat"))); }, QString()},
    };
    for (const auto &c : cases) {
        // Both the file and the folder form are cleared so that each case starts from an absent
        // trevin.dat.
        QFile::remove(Path(QStringLiteral("trevin.dat")));
        QDir(Path(QStringLiteral("trevin.dat"))).removeRecursively();
        c.make();
        shown.clear();
        EXPECT_EQ(HaltCode(), 1) << c.name;
        // Exactly one message: the error is not shown a second time by a later step.
        ASSERT_EQ(shown.size(), 1) << c.name;
        EXPECT_FALSE(shown[0].isEmpty()) << c.name;
        // The file exists in every case, so the "not found" message must not be the one shown.
        EXPECT_FALSE(shown[0].contains(QStringLiteral("Файл"))) << c.name;
        // An empty inMessage is contained in any string, so only the "no date table" case checks
        // the text.
        EXPECT_TRUE(shown[0].contains(c.inMessage)) << c.name << ": " << shown[0].toStdString();
    }
    // The user's histories are left as they were.
    QSettings settings(QStringLiteral("selbran"), QStringLiteral("trevin"));
    EXPECT_EQ(settings.value(QStringLiteral("2.0/cbFindGoodName/Strting0")).toString(), QStringLiteral("хлеб"));
}

TEST_F(MainWindowStart, SecondInstanceStartsNormally)
{
    MakeCatalogue();
    auto first = Start();
    auto second = Start();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(second->windowTitle().endsWith(QStringLiteral(" (локальная версия)")));
}

TEST_F(MainWindowStart, FailedServerConnectionNamesTheSettings)
{
    // Nothing listens on port 1; the text leaves the library's error out.
    WriteIni(QStringLiteral("[main]\nprotocol=mysql\n[protocol_mysql]\nhostname=127.0.0.1\nport=1\n"));
    EXPECT_EQ(HaltCode(), 1);
    // With no database or user in the ini, the message shows the defaults trevin and mysql_user.
    EXPECT_EQ(shown, QStringList{QStringLiteral(
                         "  Ошибка соединения с HostName=127.0.0.1, Port=1, Database=trevin, User=mysql_user  ")});
    // IsNetwork is already set when the connection fails, even though the program then halts.
    EXPECT_TRUE(IsNetwork);
}

TEST_F(MainWindowStart, GarbagePortFallsBackToTheDefault)
{
    WriteIni(QStringLiteral("[main]\nprotocol=mysql\n[protocol_mysql]\nhostname=127.0.0.1\nport=abc\n"
                            "master_database=foundation_none\nuser=foundation_nobody\npassword=wrong\n"));
    EXPECT_EQ(HaltCode(), 1);
    // A non-numeric port falls back to 3306 in the message.
    EXPECT_EQ(shown, QStringList{QStringLiteral("  Ошибка соединения с HostName=127.0.0.1, Port=3306, "
                                                "Database=foundation_none, User=foundation_nobody  ")});
}

// ---- network version against the test MariaDB ----

namespace {

// A master database whose current_db names `current`, and a catalogue.
void MakeServerCatalogue(const QString &master, const QString &current, bool catalogue, bool withPrd)
{
    // current_db is dropped and recreated each time so it holds exactly one row naming `current`.
    QStringList sql{QStringLiteral("create database if not exists ") + master,
                    QStringLiteral("drop table if exists ") + master + QStringLiteral(".current_db"),
                    QStringLiteral("create table ") + master + QStringLiteral(".current_db(db varchar(64))"),
                    QStringLiteral("insert into ") + master + QStringLiteral(".current_db values('") + current +
                        QStringLiteral("')")};
    // Without a catalogue, the database named by current_db may not exist, and the second
    // connection fails.
    if (catalogue) {
        sql << QStringLiteral("create database if not exists ") + current
            << QStringLiteral("drop table if exists ") + current + QStringLiteral(".db_date")
            << QStringLiteral("create table ") + current + QStringLiteral(".db_date(db_date datetime)")
            << QStringLiteral("insert into ") + current + QStringLiteral(".db_date values('2026-11-30 10:15:00')")
            << QStringLiteral("drop table if exists ") + current + QStringLiteral(".firm")
            << QStringLiteral("create table ") + current +
                   (withPrd ? QStringLiteral(".firm(cid int, fid int, org int, Prd int)")
                            : QStringLiteral(".firm(cid int, fid int, org int)"));
        // These tables are dropped first so that each run starts from fresh tables under `current`
        // before TreeTablesSql's statements run.
        for (const QString &table :
             {QStringLiteral("city"), QStringLiteral("wsupergroup"), QStringLiteral("wgroup"),
              QStringLiteral("good_gid_cnt"), QStringLiteral("good_cnt"), QStringLiteral("firm_cnt"),
              QStringLiteral("city_region"), QStringLiteral("city_micro_region")})
            sql << QStringLiteral("drop table if exists ") + current + u'.' + table;
        sql << TreeTablesSql(current + u'.');
    }
    RunOnServer(sql);
}

} // namespace

class MainWindowNetwork : public MainWindowStart
{
protected:
    void WriteNetworkIni(const QString &master, const QString &extra = QString())
    {
        // The extra text is appended after the server section, so a test can add keys such as a
        // second [main] block with logger=1.
        WriteIni(QStringLiteral("[main]\nprotocol=mysql\n") + ServerIni(master, QStringLiteral("foundation_stat")) +
                 extra);
    }
};

TEST_F(MainWindowNetwork, SwitchesToTheCurrentCatalogue)
{
    REQUIRE_MYSQL();
    MakeServerCatalogue(QStringLiteral("foundation_sw_master"), QStringLiteral("foundation_sw_cat"), true, true);
    WriteNetworkIni(QStringLiteral("foundation_sw_master"));
    WriteFile(QStringLiteral("city_sp/city.ini"), QStringLiteral("[main]\nmain_city=3452\nbutton=1\n"));
    auto w = Start();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(IsNetwork);
    EXPECT_EQ(MasterDb, QStringLiteral("foundation_sw_master"));
    EXPECT_EQ(CurrentDb, QStringLiteral("foundation_sw_cat"));
    EXPECT_EQ(StatDatabase, QStringLiteral("foundation_stat"));
    EXPECT_EQ(Peer(*w).ZConnection1().Database, QStringLiteral("foundation_sw_cat"));
    // Two connections: first to the master database to read current_db, then to the catalogue it
    // names.
    EXPECT_EQ(Peer(*w).ConnectCount(), 2);
    EXPECT_TRUE(Peer(*w).FirmHasPrd());
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" (сетевая версия)")));
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("2026")));
    // The city file belongs to the local version only.
    EXPECT_FALSE(Peer(*w).BannerButton());
    EXPECT_EQ(Peer(*w).MainCity(), 0);
}

TEST_F(MainWindowNetwork, CurrentDbNamingTheMasterMeansNoReconnect)
{
    REQUIRE_MYSQL();
    MakeServerCatalogue(QStringLiteral("foundation_same"), QStringLiteral("foundation_same"), true, false);
    WriteNetworkIni(QStringLiteral("foundation_same"), QStringLiteral("[main]\nlogger=1\n"));
    auto w = Start();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    // current_db names the master itself, so the first connection is kept and no second one is
    // made.
    EXPECT_EQ(Peer(*w).ConnectCount(), 1);
    EXPECT_EQ(CurrentDb, QStringLiteral("foundation_same"));
    EXPECT_FALSE(Peer(*w).FirmHasPrd());
    QFile log(Path(QStringLiteral("trevin.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log shows that the firm table's columns were queried on that single connection.
    EXPECT_TRUE(log.readAll().contains("show columns from firm"));
}

TEST_F(MainWindowNetwork, FailedSecondConnectNamesTheCurrentDb)
{
    REQUIRE_MYSQL();
    // current_db names a database that was never created, so the switch to it fails.
    MakeServerCatalogue(QStringLiteral("foundation_bad_master"), QStringLiteral("foundation_no_such_db"), false, false);
    WriteNetworkIni(QStringLiteral("foundation_bad_master"));
    EXPECT_EQ(HaltCode(), 1);
    const testenv::MysqlServer s = testenv::Mysql();
    // The message names the current_db database, not the master, together with the test server's
    // host, port and user.
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("  Ошибка соединения с HostName=") + s.host + QStringLiteral(", Port=") +
                          QString::number(s.port) + QStringLiteral(", Database=foundation_no_such_db, User=") + s.user +
                          QStringLiteral("  ")});
}
