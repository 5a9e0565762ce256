/*
 * Tests for the HTML page service: the page's head and foot, the documents folder, preview and
 * print through the preview form, and saving a body to a file. Hooks stand in for the message box,
 * printer list, print dialog and save dialog, so each test answers them itself. Timers that poll
 * the active modal widget reach into the preview form or file dialog while the call under test
 * runs its own event loop. The save tests build real file system cases (a FIFO, a socket, a
 * folder, a tiny tmpfs filled up, symbolic and hard links, an immutable folder) and then check the
 * bytes, the messages and the cancel flag.
 */
#include "services/htmlpage.h"

#include "components/PreviewForm.h"
#include "components/Progress.h"
#include "components/SDialogs.h"
#include "data/codec.h"
#include "data/dberror.h"
#include "platform/dialogs.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "tmpfs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Builds the QString from a UTF-16 literal, read up to its terminating zero, so the Cyrillic
// expected texts do not depend on how narrow literals are encoded.
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// A file that cannot be opened reads as "<missing>", not as empty bytes, so a case that expects an
// empty file fails when the file was never made.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Records the message boxes and answers them.
struct TBoxes {
    QStringList texts;
    // The reply every recorded box gets; save tests set it to the answer wanted for the "already
    // exists" question.
    int answer = mrOk;
    TBoxes()
    {
        // The hook holds this pointer, so the object must stay where it is for as long as the hook
        // is installed.
        SetMessageBoxHook([this](const TMessageBoxCall &call) {
            texts << call.text;
            return answer;
        });
    }
    // Removing the hook on destruction keeps one test's answers from reaching the boxes of the
    // next.
    ~TBoxes() { SetMessageBoxHook({}); }
};

// "Привет" and "мир" as the code page's bytes.
const QByteArray Privet("\xCF\xF0\xE8\xE2\xE5\xF2");
// Expected file contents are built by joining these, e.g. Privet + Mir for a body appended to a
// file that held Privet.
const QByteArray Mir("\xEC\xE8\xF0");

// A folder in which no file can be made or renamed while the files in it
// stay writable: immutable for as long as this lives.
struct TLockedFolder {
    QByteArray path;
    bool locked = false;
    // Reads the folder's inode flags and adds the immutable flag; locked is true only if setting
    // the flags succeeded, which usually needs privileges, and where it fails the caller skips the
    // case.
    explicit TLockedFolder(const QString &folder) : path(QFile::encodeName(folder))
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        // The descriptor is needed only for the ioctl calls, so it is closed as soon as they are
        // done, whether or not the flags changed.
        if (fd >= 0)
            ::close(fd);
    }
    // Clears the flag whether or not the constructor set it, so the temporary folder can be
    // emptied and removed afterwards.
    ~TLockedFolder()
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would clear the flag when it is destroyed and unlock the folder while the original
    // still counts as locked.
    TLockedFolder(const TLockedFolder &) = delete;
    TLockedFolder &operator=(const TLockedFolder &) = delete;
};

} // namespace

TEST(HtmlPage, HeadAndFootFrameThePage)
{
    // The head line's date is Russian in the C locale too.
    const QLocale saved;
    // The C locale is the default only while the head is built, and the saved one comes back at
    // once, so later tests are not affected.
    QLocale::setDefault(QLocale::c());
    QString head, foot;
    BuildHtmlPageHead(head);
    QLocale::setDefault(saved);
    // The expected head has a charset line for the code page and a table with the title on the
    // left and today's date, as dd.MM.yyyy, on the right.
    EXPECT_EQ(head, S(u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"
                      u"<table width=\"100%\" border=0><tr><td><i>SELBRAN - Информационно-торговая система</i>"
                      u"</td><td align=right><i>") +
                        QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) + S(u"</i></td></tr></table>"));
    // The foot is checked only for the name and for ending with a closed table.
    BuildHtmlPageFoot(foot);
    EXPECT_TRUE(foot.contains(QStringLiteral("SELBRAN")));
    EXPECT_TRUE(foot.endsWith(QStringLiteral("</table>")));
}

TEST(HtmlPage, DocumentsFolderIsAnExistingFolderOrEmpty)
{
    // Starts from "x", which is neither empty nor a folder, so the check fails if the call leaves
    // the path as it was.
    QString path = QStringLiteral("x");
    GetMyDocumentsFolder(path);
    EXPECT_TRUE(path.isEmpty() || QFileInfo(path).isDir()) << path.toStdString();
}

TEST(HtmlPage, NoPrinterGivesOnlyTheMessage)
{
    // An empty printer list is the case under test; the hook is cleared at the end so that other
    // tests see real printers.
    SetPrinterNamesHook([] { return QStringList(); });
    // Both the preview path and the print path must give the same single message.
    for (bool preview : {true, false}) {
        TBoxes boxes;
        PrintOrPreviewHtml(nullptr, QStringLiteral("<p>x</p>"), preview, {});
        EXPECT_EQ(boxes.texts, QStringList{S(u"          Принтер не установлен.          ")});
        // Deferred deletes run first, so a form already queued for deleteLater does not count; any
        // form still alive after that fails the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<TPreviewForm *>(w), nullptr);
    }
    SetPrinterNamesHook({});
}

TEST(HtmlPage, PreviewShowsTheFramedPageInVerdana)
{
    TBoxes boxes;
    QString seen, status;
    qreal pointSize = 0;
    QString family;
    // Looks in once the preview window is the modal one.
    QTimer look;
    // Polls every 5 ms; the preview call blocks in its own modal loop, so this timer is the only
    // way to look at the form.
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *form = qobject_cast<TPreviewForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        // Stops before reading, so the form is read and closed once; closing it lets
        // PrintOrPreviewHtml return.
        look.stop();
        status = form->findChild<QLabel *>(QStringLiteral("StatusPanel0"))->text();
        // What the pages were laid out from.
        const QTextDocument *doc = form->Pages().Document();
        seen = doc->toPlainText();
        family = doc->defaultFont().family();
        pointSize = doc->defaultFont().pointSizeF();
        form->close();
    });
    look.start();
    PrintOrPreviewHtml(nullptr, S(u"<p>Тело страницы</p>"), true, {});
    EXPECT_TRUE(boxes.texts.isEmpty());
    // One page for a one-paragraph body: the status reads sheet 1 of 1.
    EXPECT_EQ(status, S(u"Лист 1 из 1"));
    EXPECT_TRUE(seen.trimmed().startsWith(S(u"SELBRAN - Информационно-торговая система"))) << seen.toStdString();
    EXPECT_TRUE(seen.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    EXPECT_TRUE(seen.contains(S(u"Тело страницы")));
    EXPECT_TRUE(seen.trimmed().endsWith(S(u"Все права защищены."))) << seen.toStdString();
    EXPECT_EQ(family, QStringLiteral("Verdana"));
    // The page is laid out with the form's default font, Verdana at 6 points, whatever the body
    // says.
    EXPECT_EQ(pointSize, 6);
    // The view is gone with the call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int views = 0;
    for (QWidget *w : QApplication::allWidgets())
        views += qobject_cast<THTMLViewer *>(w) != nullptr;
    EXPECT_EQ(views, 0);
}

namespace {

QString LongGoodsBody(int rows)
{
    // Gray background with 1-pixel cell spacing draws the grid lines around white rows.
    QString body = QStringLiteral("<table border=0 width=\"100%\" bgcolor=gray cellpadding=1 cellspacing=1>");
    // Prices repeat every 997 rows and names every 300, so the table is long but its cells stay
    // short; 8000 rows give 8000 table rows.
    for (int i = 0; i < rows; ++i)
        body += S(u"<tr bgcolor=white><td valign=top>Хлеб ржаной %1</td><td align=right valign=top>&nbsp;%2 руб</td>"
                  u"<td valign=top>ООО \"Пекарня %3\"</td></tr>")
                    .arg(i)
                    .arg(i % 997)
                    .arg(i % 300);
    return body + QStringLiteral("</table>");
}

// What the process holds in memory now, in MB.
[[maybe_unused]] double ResidentMb()
{
    // Resident memory comes from the VmRSS line in kB; -1 means the file or the line could not be
    // read.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

} // namespace

// A long report is parsed only where it is laid out: from the choice to the
// preview and back, the window answers all along, its progress shown at once.
TEST(HtmlPage, ALongPreviewKeepsTheWindowAnswering)
{
    const QString body = LongGoodsBody(8000);
    // What one parse of the page costs here: a parse on the window's thread
    // would leave it unanswered that long.
    QElapsedTimer parse;
    // One parse of the whole body, timed here, gives the longest time the window may stay
    // unanswered.
    parse.start();
    {
        QTextDocument doc;
        doc.setHtml(body);
    }
    const qint64 parseMs = parse.elapsed();
    TBoxes boxes;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, progressAt = -1, shownAt = -1;
    QTimer tick;
    tick.setInterval(10);
    // Each tick records the longest gap since the last one; a gap much longer than 10 ms means the
    // event loop was blocked.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        // Notes when the progress window first appears, to compare with the time the preview
        // appeared.
        if (progressAt < 0 && frmProgress && frmProgress->isVisible())
            progressAt = now;
        auto *form = qobject_cast<TPreviewForm *>(QApplication::activeModalWidget());
        // Closes the preview as soon as it is seen, so the call returns and the timing ends.
        if (shownAt < 0 && form && form->isVisible()) {
            shownAt = now;
            form->close();
        }
    });
    clock.start();
    tick.start();
    PrintOrPreviewHtml(nullptr, body, true, {});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tick.stop();
    // The stretch after the last tick counts as well, so a block at the very end is not missed.
    longest = std::max(longest, clock.elapsed() - last);
    ASSERT_GT(shownAt, 0) << "no preview";
    EXPECT_TRUE(boxes.texts.isEmpty());
    // A parse under 80 ms (8 ticks of 10) could not be told from timer jitter, so the test stops
    // there.
    ASSERT_GT(parseMs, 8 * tick.interval()) << "the page is too short to tell";
    EXPECT_GE(progressAt, 0);
    // The progress window must come within the first quarter of the wait, e.g. before 500 ms if
    // the preview shows at 2000 ms.
    EXPECT_LT(progressAt, shownAt / 4) << "the progress window came late";
    // For example, with a 600 ms parse no gap between ticks may reach 300 ms.
    EXPECT_LT(longest, parseMs / 2) << "the window went unanswered; one parse takes " << parseMs << " ms";
}

// What a preview took is given back when it closes: previews one after
// another do not grow the program.
TEST(HtmlPage, APreviewGivesItsMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // Memory freed under AddressSanitizer is kept back, so resident memory would not fall.
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#else
    // 20000 rows, so the growth of a report laid out whole would show clearly against the bounds
    // below.
    const QString body = LongGoodsBody(20000);
    TBoxes boxes;
    QTimer close;
    close.setInterval(20);
    // Closes any visible preview every 20 ms, so each preview call returns by itself.
    QObject::connect(&close, &QTimer::timeout, [] {
        if (auto *form = qobject_cast<TPreviewForm *>(QApplication::activeModalWidget()); form && form->isVisible())
            form->close();
    });
    close.start();
    // One preview, then its deferred deletes, then the wait for the layout thread, so the memory
    // reading comes after everything the preview held is gone.
    const auto preview = [&] {
        PrintOrPreviewHtml(nullptr, body, true, {});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The layout's thread ends once the pages are back.
        EXPECT_TRUE(TMetaFilePrinter::WaitForStoppedLayouts(20000));
        return ResidentMb();
    };
    const double before = ResidentMb();
    const double first = preview();
    // The comma operator runs two more previews and keeps the second result, the reading after the
    // third preview in all.
    const double third = (preview(), preview());
    EXPECT_TRUE(boxes.texts.isEmpty());
    // The whole report laid out at once would hold about 190 MB.
    EXPECT_LT(first - before, 40) << before << " MB before, " << first << " after";
    // Three previews in a row may grow the process by less than 20 MB, where the second and third
    // would each add as much as the first if nothing were given back.
    EXPECT_LT(third - first, 20) << first << " MB after one, " << third << " after three";
#endif
}

TEST(HtmlPage, PrintGoesToTheChosenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    int dialogs = 0;
    // Stands in for the print dialog: it checks that one page is offered, points the shared
    // printer at a PDF file and answers as if OK were pressed.
    SetPrintDialogHook([&](TPrintDialog &d) {
        ++dialogs;
        EXPECT_EQ(d.MaxPage, 1);
        Printer()->setOutputFormat(QPrinter::PdfFormat);
        Printer()->setOutputFileName(path);
        return true;
    });
    TBoxes boxes;
    PrintOrPreviewHtml(nullptr, S(u"<p>Тело</p>"), false, {});
    SetPrintDialogHook({});
    EXPECT_EQ(dialogs, 1);
    // A PDF file begins with "%PDF", so this shows the page went to the file the dialog chose.
    EXPECT_TRUE(ReadAll(path).startsWith("%PDF"));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(HtmlPage, SaveWritesTheBodyBytesAsChosen)
{
    struct Case {
        const char *name;
        // nullopt means no file is made before the save.
        std::optional<QByteArray> before; // the file's bytes, none: no file
        QString body;
        int answer;       // to "already exists"
        QByteArray after; // the file's bytes afterwards
        bool cancelled;
    };
    // New files are never asked about (mrNone); mrYesToAll appends, mrNoToAll clears and mrCancel
    // leaves the file alone, e.g. "append again" turns Privet + Mir into Privet + Mir + Mir.
    const Case cases[] = {
        {"new file", std::nullopt, S(u"Привет"), mrNone, Privet, false},
        {"append", Privet, S(u"мир"), mrYesToAll, Privet + Mir, false},
        {"append again", Privet + Mir, S(u"мир"), mrYesToAll, Privet + Mir + Mir, false},
        {"clear", Privet + Mir, S(u"мир"), mrNoToAll, Mir, false},
        {"cancel", Privet, S(u"мир"), mrCancel, Privet, true},
        {"empty appended", Privet, QString(), mrYesToAll, Privet, false},
        {"empty cleared", Privet, QString(), mrNoToAll, QByteArray(), false},
        {"empty new", std::nullopt, QString(), mrNone, QByteArray(), false},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        // One file per case, named after the case with spaces replaced by underscores.
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(u' ', u'_') + QStringLiteral(".htm"));
        if (c.before) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.before);
        }
        TSaveDialog asked;
        SetSaveDialogHook([&](TSaveDialog &d) {
            // Copies the dialog as the code set it up, before FileName is changed, so the checks
            // below see the code's own defaults.
            asked = d;
            d.FileName = path;
            return true;
        });
        TBoxes boxes;
        boxes.answer = c.answer;
        // Starts as the opposite of the expected value, so the check fails if the call never sets
        // the flag.
        bool cancelled = !c.cancelled;
        SaveHtmlToFile(nullptr, c.body, cancelled, {});
        SetSaveDialogHook({});
        EXPECT_EQ(cancelled, c.cancelled) << c.name;
        EXPECT_EQ(ReadAll(path), c.after) << c.name;
        const QStringList question{S(u"Файл ") + path + S(u" уже существует. ")};
        // The "already exists" question comes only when the file was there before the save.
        EXPECT_EQ(boxes.texts, c.before ? question : QStringList()) << c.name;
        EXPECT_EQ(asked.FileName, QStringLiteral("*.htm"));
        EXPECT_EQ(asked.DefaultExt, QStringLiteral("htm"));
        EXPECT_EQ(asked.Filter, S(u"Веб-страница (*.htm;*.html)|htm"));
        // The overwrite question is asked by the code itself, so the dialog must not ask it too.
        EXPECT_FALSE(asked.OverwritePrompt);
    }
}

TEST(HtmlPage, SaveWritesOnlyARegularFileOrANewOneAndNeverWaits)
{
    // A FIFO with no reader, a device, a folder and a socket, each answered
    // with "Очистить" and with "Дополнить": the message, nothing written,
    // and the call comes back at once.
    ::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.htm"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("taken.htm"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString socketPath = dir.filePath(QStringLiteral("sock.htm"));
    // A listening Unix socket named like a page, a target that exists but is not a regular file.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // The name must leave room for the terminating zero, which the zero-filled address already
    // holds.
    ASSERT_LT(std::size_t(socketName.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketName.constData(), std::size_t(socketName.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    // Four targets, each answered once with clear and once with append: eight saves.
    for (const QString &target : {fifo, QStringLiteral("/dev/null"), folder, socketPath}) {
        for (const int answer : {mrNoToAll, mrYesToAll}) {
            const std::string what = target.toStdString() + (answer == mrNoToAll ? " cleared" : " appended");
            // Should the save wait on the FIFO, a reader comes after ten
            // seconds and takes what it gets, so the test ends either way.
            std::mutex lock;
            std::condition_variable done;
            bool finished = false;
            QByteArray taken;
            // If the save is stuck opening the FIFO for writing, opening it for reading after 10
            // seconds lets it through; reads then go on about 3 seconds (300 tries, 10 ms apart)
            // to catch anything written.
            std::thread reader([&] {
                std::unique_lock<std::mutex> guard(lock);
                if (done.wait_for(guard, std::chrono::seconds(10), [&] { return finished; }))
                    return;
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
                for (int i = 0; fd >= 0 && i < 300 && !finished; ++i) {
                    // The lock is released while reading, so the main thread can set finished and
                    // end the loop.
                    guard.unlock();
                    char buffer[256];
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0)
                        taken.append(buffer, n);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    guard.lock();
                }
                if (fd >= 0)
                    ::close(fd);
            });
            SetSaveDialogHook([&](TSaveDialog &d) {
                d.FileName = target;
                return true;
            });
            TBoxes boxes;
            boxes.answer = answer;
            bool cancelled = false;
            QElapsedTimer clock;
            clock.start();
            EXPECT_NO_THROW(SaveHtmlToFile(nullptr, S(u"мир"), cancelled, {})) << what;
            const qint64 took = clock.elapsed();
            {
                // finished is set under the lock and then notified, so a reader still waiting
                // returns at once without opening the FIFO.
                std::lock_guard<std::mutex> guard(lock);
                finished = true;
            }
            done.notify_all();
            reader.join();
            SetSaveDialogHook({});
            // Five seconds is below the reader's ten, so a save freed only by the reader fails
            // here.
            EXPECT_LT(took, 5000) << what;
            EXPECT_TRUE(taken.isEmpty()) << what;
            EXPECT_TRUE(cancelled) << what;
            // The first box is the "already exists" question and the second the open error naming
            // the target.
            EXPECT_EQ(boxes.texts.value(1), S(u" Ошибка открытия файла ") + target) << what;
        }
    }
    ::close(listener);
    // Nothing may be made inside the folder the save was pointed at.
    EXPECT_TRUE(QDir(folder).isEmpty());
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &after), 0);
    // The FIFO must still be a FIFO, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(after.st_mode));

    // A dialog closed without a choice sets cancelled and shows no message.
    SetSaveDialogHook([](TSaveDialog &) { return false; });
    {
        TBoxes boxes;
        bool cancelled = false;
        SaveHtmlToFile(nullptr, S(u"мир"), cancelled, {});
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
    SetSaveDialogHook({});
}

TEST(HtmlPage, SaveOnAFullDiskSaysSoAndLeavesNoPartialPage)
{
    TSmallTmpfs disk; // 64 KiB, so that the disk really fills
    REQUIRE_TMPFS(disk);

    // One whole page, so that anything appended needs room on the disk.
    const QByteArray oldBytes = Privet + QByteArray(4096 - Privet.size(), ' ');
    const QString old = disk.Path(QStringLiteral("old.htm"));
    const QString small = S(u"<p>мир</p>");
    // Far larger than the 64 KiB disk, so its write fails even on a disk that is not yet full.
    const QString large = QString(200 * 1024, u'ж');

    struct Case {
        const char *name;
        bool full;     // the disk is full before the save
        bool existing; // onto old.htm, else a new file
        int answer;    // to "already exists"
        const QString *body;
    };
    const Case cases[] = {
        {"small new, full disk", true, false, mrNone, &small},
        {"large new", false, false, mrNone, &large},
        {"small appended, full disk", true, true, mrYesToAll, &small},
        {"large appended", false, true, mrYesToAll, &large},
    };
    for (const Case &c : cases) {
        // Each case starts from old.htm as it was.
        disk.Free();
        {
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(oldBytes);
        }
        if (c.full)
            disk.Fill();
        const QString path = c.existing ? old : disk.Path(QStringLiteral("new.htm"));
        SetSaveDialogHook([&](TSaveDialog &d) {
            d.FileName = path;
            return true;
        });
        TBoxes boxes;
        boxes.answer = c.answer;
        bool cancelled = false;
        EXPECT_NO_THROW(SaveHtmlToFile(nullptr, *c.body, cancelled, {})) << c.name;
        SetSaveDialogHook({});
        EXPECT_TRUE(cancelled) << c.name;
        // Onto an existing file the write error is the second message, after the question; for a
        // new file it is the first.
        EXPECT_EQ(boxes.texts.value(c.existing ? 1 : 0), S(u" Ошибка записи файла ") + path) << c.name;
        // A new file is gone, an extended one holds what it held.
        const QStringList left = c.full ? QStringList{QStringLiteral("filler"), QStringLiteral("old.htm")}
                                        : QStringList{QStringLiteral("old.htm")};
        EXPECT_EQ(disk.Entries(), left) << c.name;
        // Even an append that failed must leave old.htm exactly as it was.
        EXPECT_EQ(ReadAll(old), oldBytes) << c.name;
    }
}

TEST(HtmlPage, ClearingReplacesTheFileOnlyOnceTheNewPageIsWhole)
{
    // "Очистить" onto a page the user keeps in pages/, reached by its name,
    // through a symbolic link, as one of two hard links, or in a folder that
    // takes no new file. A page that does not fit (a full disk, a page
    // larger than the disk) leaves the old one byte for byte, with its
    // owner and permission bits, and nothing else behind.
    TSmallTmpfs disk; // 64 KiB, so that the disk really fills
    REQUIRE_TMPFS(disk);

    const QByteArray oldBytes = Privet + QByteArray(4096 - Privet.size(), ' ');
    const QString small = S(u"<p>мир</p>");
    const QString large = QString(200 * 1024, u'ж');
    enum class TReach { Name, SymLink, HardLink, LockedFolder };
    struct Case {
        const char *name;
        TReach reach;
        bool full; // the disk is full before the save
        const QString *body;
        bool saved; // else refused with the message, the old page kept
    };
    // Small bodies are saved where they fit; every large one is refused and the old page kept, in
    // all four ways of reaching it.
    const Case cases[] = {
        {"small, full disk", TReach::Name, true, &small, false},
        {"large", TReach::Name, false, &large, false},
        {"small", TReach::Name, false, &small, true},
        {"link, small", TReach::SymLink, false, &small, true},
        {"link, large", TReach::SymLink, false, &large, false},
        {"hard link, small, full disk", TReach::HardLink, true, &small, true},
        {"hard link, large", TReach::HardLink, false, &large, false},
        {"locked folder, small", TReach::LockedFolder, false, &small, true},
        {"locked folder, large", TReach::LockedFolder, false, &large, false},
    };
    const QString pages = disk.Path(QStringLiteral("pages"));
    const QString page = pages + QStringLiteral("/page.htm");
    const QString twin = pages + QStringLiteral("/twin.htm");
    const QString link = disk.Path(QStringLiteral("link.htm"));
    // follow picks stat or lstat; lstat shows the link itself, not its target.
    const auto statOf = [](const QString &path, bool follow = true) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(path);
        EXPECT_EQ(follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st), 0) << name.constData();
        return st;
    };
    for (const Case &c : cases) {
        // Each case begins with an empty disk, no link and a fresh pages folder holding only
        // page.htm.
        disk.Free();
        QFile::remove(link);
        ASSERT_TRUE(QDir(pages).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(pages));
        {
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(oldBytes);
        }
        // Mode 0640 is checked later to show a replaced page keeps its permission bits.
        ASSERT_EQ(::chmod(QFile::encodeName(page).constData(), 0640), 0);
        // Another owner where the test may give the file away.
        if (::chown(QFile::encodeName(page).constData(), 12345, 12345) != 0) {
        }
        // Owner and group as they are now, whether or not the chown above succeeded.
        const struct stat before = statOf(page);
        QString name = page;
        QStringList inPages{QStringLiteral("page.htm")};
        if (c.reach == TReach::SymLink) {
            ASSERT_TRUE(QFile::link(page, link));
            name = link;
        } else if (c.reach == TReach::HardLink) {
            // A second name for the same file, which must show the new bytes when the page is
            // saved.
            ASSERT_EQ(::link(QFile::encodeName(page).constData(), QFile::encodeName(twin).constData()), 0);
            inPages << QStringLiteral("twin.htm");
        }
        std::optional<TLockedFolder> locked;
        if (c.reach == TReach::LockedFolder) {
            // The pages folder takes no new file while this lives; where the flag cannot be set
            // the case is skipped.
            locked.emplace(pages);
            if (!locked->locked) {
                std::cout << "[ NOTE     ] cannot lock a folder here, case skipped: " << c.name << '\n';
                continue;
            }
        }
        if (c.full)
            disk.Fill();
        SetSaveDialogHook([&](TSaveDialog &d) {
            d.FileName = name;
            return true;
        });
        TBoxes boxes;
        boxes.answer = mrNoToAll;
        // Starts as the opposite of the expected value, so the check fails if the call never sets
        // it.
        bool cancelled = !c.saved;
        EXPECT_NO_THROW(SaveHtmlToFile(nullptr, *c.body, cancelled, {})) << c.name;
        SetSaveDialogHook({});
        // The folder is unlocked before the checks, so the next case can remove and rebuild it.
        locked.reset();

        QStringList texts{S(u"Файл ") + name + S(u" уже существует. ")};
        if (!c.saved)
            texts << S(u" Ошибка записи файла ") + name;
        EXPECT_EQ(cancelled, !c.saved) << c.name;
        EXPECT_EQ(boxes.texts, texts) << c.name;
        // A saved page holds the body in the code page; a refused one holds the old bytes
        // unchanged.
        EXPECT_EQ(ReadAll(page), c.saved ? ToCp1251(*c.body) : oldBytes) << c.name;
        const struct stat after = statOf(page);
        // Mode, owner and group must match the page from before the save, whether it was replaced
        // or not.
        EXPECT_EQ(after.st_mode & 07777, 0640u) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
        // The link must stay a link pointing at the page, not be replaced by a file.
        if (c.reach == TReach::SymLink) {
            EXPECT_TRUE(S_ISLNK(statOf(link, false).st_mode)) << c.name;
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), page) << c.name;
        }
        if (c.reach == TReach::HardLink) {
            EXPECT_EQ(ReadAll(twin), ReadAll(page)) << c.name;
        }
        // Hidden names count too, so a temporary file left in pages fails this check.
        EXPECT_EQ(QDir(pages).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), inPages) << c.name;
        QStringList top{QStringLiteral("pages")};
        if (c.full)
            top << QStringLiteral("filler");
        if (c.reach == TReach::SymLink)
            top << QStringLiteral("link.htm");
        // disk.Entries is compared as a sorted list, so the expected names are sorted the same
        // way.
        top.sort();
        EXPECT_EQ(disk.Entries(), top) << c.name;
    }
}

TEST(HtmlPage, SaveTakesTheOneFileTypedInTheDialogOrSaysItCannot)
{
    // The real dialog: the user goes to the folder, types a name and
    // presses Enter.
    struct Case {
        QString typed;
        bool saved; // else the name is refused with the message
    };
    // A name with a quote, and two quoted names in one field, must both be refused.
    const Case cases[] = {
        {QStringLiteral("plain.htm"), true},
        {QStringLiteral("a\"b.htm"), false},
        {QStringLiteral("\"q1.htm\" \"q2.htm\""), false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        // Pasted rather than typed key by key, so that no completion list
        // takes the Enter key.
        const auto type = [](QLineEdit *edit, const QString &text) {
            // Selecting all first makes the insert replace whatever the field held.
            edit->setFocus();
            edit->selectAll();
            edit->insert(text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        int step = 0;
        int ticks = 0;
        QTimer look;
        look.setInterval(20);
        // Steps through the dialog: types the folder, waits until the dialog shows it, then types
        // the name; every tick after that counts up, and past 20 the dialog is rejected.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // 250 ticks of 20 ms: five seconds at most, whatever step has been reached.
            if (++ticks > 250) { // five seconds at most
                dialog->reject();
                return;
            }
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            if (step == 0) {
                type(edit, dir.path());
                step = 1;
            } else if (step == 1 && QDir(dialog->directory()).canonicalPath() == QDir(dir.path()).canonicalPath()) {
                type(edit, c.typed);
                step = 2;
            } else if (step > 20) {
                dialog->reject();
            } else if (step >= 2) {
                ++step;
            }
        });
        look.start();
        TBoxes boxes;
        bool cancelled = false;
        SaveHtmlToFile(nullptr, S(u"мир"), cancelled, {});
        look.stop();
        // Step 2 means the dialog closed on the Enter that followed the name, before any further
        // tick.
        EXPECT_EQ(step, 2) << c.typed.toStdString();
        const QStringList files = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (c.saved) {
            EXPECT_FALSE(cancelled);
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            EXPECT_EQ(files, QStringList{c.typed});
            EXPECT_EQ(ReadAll(dir.filePath(c.typed)), Mir);
        } else {
            EXPECT_TRUE(cancelled) << c.typed.toStdString();
            // The refusal names the full path built from the folder and the typed text.
            EXPECT_EQ(boxes.texts, QStringList{S(u" Недопустимое имя файла ") + QDir(dir.path()).filePath(c.typed)})
                << c.typed.toStdString();
            EXPECT_TRUE(files.isEmpty()) << files.join(u'|').toStdString();
        }
    }
}
