#include "data/dberror.h"
#include "platform/dialogs.h"
#include "platform/printers.h"
#include "fifo.h"
#include "phonestub.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one run of the real print dialog gave, driven as a user drives it.
struct TDialogRun {
    bool confirmed = false;
    QString shown;    // the error the dialog step raised
    qint64 took = 0;  // from the press of "Печать" to the end of the step
    int answered = 0; // Qt's own boxes and dialogs that had to be closed
};

// The PDF printer is chosen from the list, name is typed into the file
// field and "Печать" is pressed. Anything that stays open afterwards (Qt's
// own questions, the dialog itself) is closed, so the run always ends; a
// question is given to answer instead when there is one.
TDialogRun RunPrintDialog(const QString &name, const std::function<void(QMessageBox &)> &answer = {})
{
    TDialogRun run;
    QElapsedTimer clock;
    bool pressed = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++run.answered;
            if (answer)
                answer(*box);
            else
                box->reject();
            return;
        }
        auto *dialog = qobject_cast<QPrintDialog *>(modal);
        if (!dialog || !dialog->isVisible())
            return;
        if (pressed) {
            ++run.answered;
            dialog->reject();
            return;
        }
        pressed = true;
        // Queued, so that this look goes on should the press never return.
        QMetaObject::invokeMethod(
            dialog,
            [&, dialog] {
                auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
                auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
                ASSERT_TRUE(printers && file);
                printers->setFocus();
                QTest::keyClick(printers, Qt::Key_End);
                ASSERT_TRUE(file->isEnabled()) << "the PDF printer is not chosen";
                file->setFocus();
                QTest::keyClick(file, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(file, name);
                if (file->completer() && file->completer()->popup()->isVisible())
                    QTest::keyClick(file->completer()->popup(), Qt::Key_Escape);
                clock.start();
                QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                                  Qt::LeftButton);
            },
            Qt::QueuedConnection);
    });
    look.start();
    TPrintDialog step;
    try {
        run.confirmed = step.Execute();
    } catch (const Exception &e) {
        run.shown = e.Message();
    }
    run.took = clock.isValid() ? clock.elapsed() : -1;
    return run;
}

} // namespace

// Qt's dialog opens the typed name for writing to test it; a FIFO no one
// reads would hold it, and the program, until the FIFO lets go, even one put
// in the name's place after every look at it. So no check opens the name.
TEST(Dialogs, PrintToAFileRefusesAnythingButARegularOrNewFileAndOpensNone)
{
    constexpr std::chrono::seconds bound(10);
    // The printer list asks the system bus, and the bus library keeps the
    // session bus address it saw then for the whole process: it must be the
    // private bus the later tests use.
    testbus::TPrivateBus::Use();
    QTemporaryDir dir;
    const QString fifoName = dir.filePath(QStringLiteral("x.fifo"));
    TFifo fifo(fifoName, bound);
    ASSERT_TRUE(fifo.Made());
    const QString link = dir.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(fifoName, link));
    const QString folder = dir.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fresh = dir.filePath(QStringLiteral("new.pdf"));
    // Existing files, one swapped for a FIFO while Qt's question is open.
    const QString old = dir.filePath(QStringLiteral("old.pdf"));
    const QString swapped = dir.filePath(QStringLiteral("swapped.pdf"));
    for (const QString &name : {old, swapped}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<TFifo> swappedFifo;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN), 0);
    Printer()->setOutputFormat(QPrinter::PdfFormat);
    Printer()->setOutputFileName(dir.filePath(QStringLiteral("before.pdf")));

    struct Case {
        QString name;
        bool refused;
        int asked; // Qt's question on an existing file
    };
    for (const Case &c : {Case{fifoName, true, 0}, Case{link, true, 0}, Case{folder, true, 0},
                          Case{QStringLiteral("/dev/null"), true, 0}, Case{fresh, false, 0}, Case{old, false, 1},
                          Case{swapped, false, 1}}) {
        SCOPED_TRACE(c.name.toStdString());
        const TDialogRun run = RunPrintDialog(c.name, [&](QMessageBox &box) {
            if (c.name == swapped && QFile::remove(swapped))
                swappedFifo = std::make_unique<TFifo>(swapped, bound);
            box.button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(run.answered, c.asked);
        ASSERT_GE(run.took, 0) << "the dialog was not driven";
        EXPECT_LT(run.took, std::chrono::milliseconds(bound).count() / 4);
        // A listing of the folder opens the folder alone: an event without a name.
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                EXPECT_EQ(event->len, 0u) << "opened: " << event->name;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        if (c.refused) {
            EXPECT_FALSE(run.confirmed);
            EXPECT_EQ(run.shown.toStdString(), (QStringLiteral(" Ошибка открытия файла ") + c.name).toStdString());
            EXPECT_EQ(Printer()->outputFileName().toStdString(),
                      dir.filePath(QStringLiteral("before.pdf")).toStdString());
        } else {
            EXPECT_TRUE(run.confirmed);
            EXPECT_TRUE(run.shown.isEmpty()) << run.shown.toStdString();
            EXPECT_EQ(Printer()->outputFileName().toStdString(), c.name.toStdString());
            EXPECT_EQ(QFileInfo::exists(c.name), c.asked > 0) << "the dialog's test left its file";
        }
    }
    ::close(watch);
    struct stat st;
    EXPECT_TRUE(::stat(QFile::encodeName(fifoName).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}
