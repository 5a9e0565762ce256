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
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

#include <sys/stat.h>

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
// own questions, the dialog itself) is closed, so the run always ends.
TDialogRun RunPrintDialog(const QString &name)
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
// reads would hold it, and the program, until the FIFO lets go.
TEST(Dialogs, PrintToAFileRefusesAnythingButARegularOrNewFileAtOnce)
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
    Printer()->setOutputFormat(QPrinter::PdfFormat);
    Printer()->setOutputFileName(dir.filePath(QStringLiteral("before.pdf")));

    struct Case {
        QString name;
        bool refused;
    };
    for (const Case &c : {Case{fifoName, true}, Case{link, true}, Case{folder, true},
                          Case{QStringLiteral("/dev/null"), true}, Case{fresh, false}}) {
        SCOPED_TRACE(c.name.toStdString());
        const TDialogRun run = RunPrintDialog(c.name);
        EXPECT_EQ(run.answered, 0);
        ASSERT_GE(run.took, 0) << "the dialog was not driven";
        EXPECT_LT(run.took, std::chrono::milliseconds(bound).count() / 4);
        if (c.refused) {
            EXPECT_FALSE(run.confirmed);
            EXPECT_EQ(run.shown.toStdString(), (QStringLiteral(" Ошибка открытия файла ") + c.name).toStdString());
            EXPECT_EQ(Printer()->outputFileName().toStdString(),
                      dir.filePath(QStringLiteral("before.pdf")).toStdString());
        } else {
            EXPECT_TRUE(run.confirmed);
            EXPECT_TRUE(run.shown.isEmpty()) << run.shown.toStdString();
            EXPECT_EQ(Printer()->outputFileName().toStdString(), c.name.toStdString());
            EXPECT_FALSE(QFile::exists(c.name)) << "the dialog's test left its file";
        }
    }
    struct stat st;
    EXPECT_TRUE(::stat(QFile::encodeName(fifoName).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}
