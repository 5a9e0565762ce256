// A program for printing_test: a user who stops a print layout that would
// run on for a minute and starts it again, ten times, then closes the
// program. It prints how many layouts ran at once at most, then "closing"
// as it quits; the test measures how long the end takes from there.
// With "print FILE" it prints a long report to FILE instead, says "printing"
// as the third page goes out and waits there to be killed or for a line on
// its input (a minute at most); "print FILE
// noproc" prints it whole where /proc shows nothing (exit 77: no such place
// can be made here).

#include "platform/application.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"

#include <QFile>
#include <QPrinter>
#include <QSemaphore>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A stopped layout runs on after everything of main has gone.
std::atomic<int> g_running{0};
std::atomic<int> g_most{0};
QSemaphore g_never;

QTextDocument *SlowPage()
{
    const int now = ++g_running;
    int most = g_most;
    while (most < now && !g_most.compare_exchange_weak(most, now)) {
    }
    // Stands for a layout that cannot be interrupted, bounded all the same.
    g_never.tryAcquire(1, 60000);
    --g_running;
    auto *doc = new QTextDocument;
    doc->setPlainText(QStringLiteral("x"));
    return doc;
}

int PrintToFile(int argc, char **argv, const char *file, bool whole)
{
    TApplication app(argc, argv);
    QString html;
    for (int i = 1; i <= 3000; ++i)
        html += QStringLiteral("<p>Строка %1 печатного листа</p>").arg(i);
    THTMLViewer view;
    view.LoadFromString(html);
    Printer()->setOutputFormat(QPrinter::PdfFormat);
    Printer()->setOutputFileName(QFile::decodeName(file));
    TMetaFilePrinter pages;
    if (!view.PrintPreview(pages))
        return 2;
    view.OnPageEvent = [whole](QObject *, int page, bool &) {
        if (whole || page != 3)
            return;
        std::printf("printing\n");
        std::fflush(stdout);
        pollfd line{0, POLLIN, 0};
        ::poll(&line, 1, 60000);
    };
    if (!view.Print(1, pages.PageCount(), &pages))
        return 3;
    std::printf("printed %d\n", pages.PageCount());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && std::strcmp(argv[1], "print") == 0) {
        const bool noProc = argc >= 4 && std::strcmp(argv[3], "noproc") == 0;
        // A mount namespace of its own, before any thread: the empty /proc
        // is seen here alone.
        if (noProc &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("none", "/proc", "tmpfs", 0, "size=4k") != 0))
            return 77;
        const int code = PrintToFile(argc, argv, argv[2], noProc);
        // A leak check at the exit would look for this process in /proc.
        std::fflush(nullptr);
        ::_exit(code);
    }
    TApplication app(argc, argv);
    for (int i = 0; i < 10; ++i) {
        TMetaFilePrinter pages;
        int steps = 0;
        // The cancel button is pressed a few page events after the start.
        const bool laidOut = pages.Record(SlowPage, *Printer(), [&](int, bool &stop) { stop = ++steps > 3; });
        if (laidOut)
            return 2;
    }
    std::printf("most %d\n", g_most.load());
    std::printf("closing\n");
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
