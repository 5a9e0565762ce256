/*
 * Drives the main catalogue window through its print, preview and save-to-file commands and checks
 * what each produces. Every test runs twice: against the local file catalogue and against the
 * network sample, as chosen by the bool parameter. Run triggers a command while a queued lambda
 * that re-queues itself watches the modal widgets. It answers the print settings dialog, reads the
 * progress window and closes the preview, recording what it saw in a TSeen, while save and print
 * dialog hooks send output to files in the deployment. Expected output is either rebuilt with the
 * program's own builders, BuildGoodRowHtml and BuildFirmCardHtml, or compared with golden files.
 * Tests that change the catalogue run only locally, and all hooks are cleared after each command
 * and in TearDown.
 */
#include "windows/main_catalogue.h"

#include "components/PreviewForm.h"
#include "components/Progress.h"
#include "components/givLabel.h"
#include "platform/dialogs.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "services/tools_viewer.h"
#include "windows/price/firmcard.h"
#include "windows/price/price.h"
#include "windows/printset.h"
#include "pdfpages.h"

#include <QGroupBox>
#include <QLocale>
#include <QMap>
#include <QPrinter>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <optional>

#include <unistd.h>

namespace {

// The header row of every goods report, which ends with "</table>" after its rows, so tests build
// the expected file as kHead + rows + "</table>". Its cells are centred, so it never matches
// kRowStart.
const QString kHead =
    QStringLiteral("<table border=0 width=\"100%\" bgcolor=gray cellpadding=1 cellspacing=1><tr bgcolor=white>"
                   "<td align=center valign=top><b>Товар/Услуга</b></td><td align=center valign=top><b>Цена</b></td>"
                   "<td align=center valign=top><b>Организация</b></td><td align=center valign=top><b>Адрес</b></td>"
                   "<td align=center valign=top><b>Телефон</b></td></tr>");
// A check box or radio button takes clicks on its box and text only.
void ClickBox(QAbstractButton *box)
{
    // A click 7 pixels from the left edge, at half height, falls on the indicator whatever the
    // widget's width. A click at the centre of a wide box could land on empty space, which does
    // not toggle it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
}

// The start of each data row of a goods report; counting it in the saved HTML counts the goods
// rows and leaves out the header row.
const QString kRowStart = QStringLiteral("<tr bgcolor=white><td valign=top>");

// A file that cannot be opened reads as an empty array, so the before/after comparisons treat a
// missing file and an empty one alike.
QByteArray Bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps POSIX link(2), since QFile::link makes only symbolic links; it fails, returning false,
// when the new name already exists.
bool HardLink(const QString &from, const QString &to)
{
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// What one command showed on its way.
struct TSeen {
    // Run answers only the first showing of the print settings dialog and sets this when it does.
    bool dialog = false;
    QStringList progress; // the progress texts after the first, each once
    // Counts how often the save hook was asked; a command that stops early leaves it at 0.
    int saveDialogs = 0;
    int printDialogs = 0;
    QString preview;     // the previewed page as text
    // Filled when the print dialog hook runs, from the preview form that holds the laid-out pages
    // at that moment.
    QStringList laidOut; // the text of each page a print laid out
};

// Fixture parameterised by a bool: false is the local file catalogue and true is the network
// sample. It owns the window under test, w, for the length of one test.
class MainPrint : public TSampleDeployment
{
protected:
    void SetUp() override
    {
        TSampleDeployment::SetUp();
        if (IsSkipped())
            return;
        // The current default locale is kept so TearDown can put it back before the next test.
        m_locale = QLocale();
        // The Russian default locale makes numbers and texts formatted through QLocale match the
        // expected strings and the golden files.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // Pins "today" so that any output depending on the current day stays the same from run to
        // run.
        SetTodayHook([] { return QDate(2026, 12, 9); });
        // Start must raise no message: every text collected in shown fails the test here.
        w = Start();
        ASSERT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        // A fixed size keeps grid row positions and screenshots the same from run to run.
        w->resize(1100, 750);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The window goes first, while the deployment and the hooks it may still call are in
        // place; the base class tears down the deployment last.
        w.reset();
        SetSaveDialogHook({});
        SetPrintDialogHook({});
        QLocale::setDefault(m_locale);
        TSampleDeployment::TearDown();
    }
    bool Local() const { return !GetParam(); }
    QString Out() const { return Path(QStringLiteral("out.htm")); }
    QString Saved(const QString &path = QString())
    {
        QFile f(path.isEmpty() ? Out() : path);
        // Reports are written in CP1251 and are decoded before comparison. A missing file gives an
        // empty string, so the comparison fails instead of the test crashing.
        return f.open(QIODevice::ReadOnly) ? FromCp1251(f.readAll()) : QString();
    }
    // Enter on the goods row opens its firm window, where the user saves
    // the card with "Сохранить в файл" (to saveTo) or prints it to a file
    // (printTo) and leaves with Esc; false when no firm window came up.
    bool FromFirmWindow(const char *button)
    {
        // The hooks answer at once without showing a dialog: a save goes to saveTo and a print
        // becomes a PDF at printTo.
        SetSaveDialogHook([this](TSaveDialog &d) {
            d.FileName = saveTo;
            return true;
        });
        SetPrintDialogHook([this](TPrintDialog &) {
            Printer()->setOutputFormat(QPrinter::PdfFormat);
            Printer()->setOutputFileName(printTo);
            return true;
        });
        // The callback runs inside the firm window, TfrmPrice, while it is shown. Esc is sent to
        // the focused widget, falling back to the window itself when nothing has focus.
        const bool done = EnterOnGrid(*w, "DBGrid1", [button](TfrmPrice &price) {
            Click(price.findChild<QToolButton *>(QString::fromLatin1(button)));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &price, Qt::Key_Escape);
        });
        // Cleared here so that a later Run or message is not answered by this window's hooks.
        SetSaveDialogHook({});
        SetPrintDialogHook({});
        // True only when the firm window came up and no modal widget is still open after Esc.
        return done && QApplication::activeModalWidget() == nullptr;
    }

    void FindGoods(const QString &name)
    {
        // Selecting the goods root puts the goods search panel in use.
        Select(*w, GoodRoot(*w));
        Get<QComboBox>(*w, "cbFindGoodName")->setEditText(name);
        // The firm-name filter is emptied so that a filter set by an earlier search does not
        // narrow this one.
        Get<QComboBox>(*w, "cbFindGoodEnprName")->setEditText(QString());
        Click(Get<QPushButton>(*w, "btnFindGood"));
        // Lets queued updates, such as the command states tested below, run before the caller
        // looks.
        QCoreApplication::processEvents();
    }
    void FindEnpr(const QString &name)
    {
        Select(*w, EnprRoot(*w));
        Get<QComboBox>(*w, "cbFindEnprName")->setEditText(name);
        Click(Get<QPushButton>(*w, "btnFindEnpr"));
        QCoreApplication::processEvents();
    }
    void SortBy(const char *grid, int col)
    {
        auto *g = Get<TDBGrid>(*w, grid);
        // Clicks the title cell (row 0) of data column col. DataToGridColumn maps the data column
        // to the grid column that shows it.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(g->DataToGridColumn(col), 0).center());
    }
    void MarkRow(const char *grid, int row)
    {
        auto *g = Get<TDBGrid>(*w, grid);
        // row is 0-based from the first data row, and TitleOffset skips the title rows. So
        // MarkRow(grid, 4) marks the fifth record, the one GoodRow(5) builds.
        const QRect cell = g->CellRect(g->DataToGridColumn(0), g->TitleOffset() + row);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }

    // Runs one command from its tool button (or menu item). dialog answers
    // the print settings; cancelAt stops the progress window when it shows
    // that count.
    TSeen Run(const char *command, const std::function<void(TfrmPrintSet &)> &dialog, int cancelAt = 0)
    {
        TSeen seen;
        // Removing the old output first means a file from an earlier command cannot pass as this
        // one's; the cancel tests check that no file exists.
        QFile::remove(Out());
        SetSaveDialogHook([&](TSaveDialog &d) {
            ++seen.saveDialogs;
            // An empty saveTo sends the save to Out().
            d.FileName = saveTo.isEmpty() ? Out() : saveTo;
            return true;
        });
        SetPrintDialogHook([&](TPrintDialog &) {
            ++seen.printDialogs;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TPreviewForm *>(widget))
                    seen.laidOut = LaidOutPageTexts(form->Pages());
            Printer()->setOutputFormat(QPrinter::PdfFormat);
            // An empty printTo sends the print to out.pdf in the deployment.
            Printer()->setOutputFileName(printTo.isEmpty() ? Path(QStringLiteral("out.pdf")) : printTo);
            return true;
        });
        // Looks in after every event processing, the job's own included:
        // each pass queues the next.
        bool running = true;
        // Clicked once, as a user does: every click starts the window's
        // closing timer again, so clicking on each pass would keep it open.
        bool cancelled = false;
        std::function<void()> look;
        look = [&] {
            if (!running)
                return;
            // Queued before anything else is handled, so when a handler opens a nested event loop
            // (a modal dialog or the progress window), the next pass is already waiting in the
            // queue and watching goes on inside that loop.
            QMetaObject::invokeMethod(qApp, look, Qt::QueuedConnection);
            QWidget *modal = QApplication::activeModalWidget();
            // isVisible is checked because a dialog can become the active modal widget before it
            // is shown; seen.dialog keeps a second showing from being answered.
            if (auto *set = qobject_cast<TfrmPrintSet *>(modal); set && set->isVisible() && !seen.dialog) {
                seen.dialog = true;
                dialog(*set);
            } else if (auto *progress = qobject_cast<TfrmProgress *>(modal)) {
                const QString text = progress->givHTMLabel1->Lines().join(u'\n');
                // The opening text is left out, and a text equal to the last one recorded is
                // skipped because many passes see the same label. For example, passes that read
                // "1", "1", "2" record "1" and "2".
                if (text != QStringLiteral("Подготовка данных...") &&
                    seen.progress.value(seen.progress.size() - 1) != text)
                    seen.progress << text;
                // Cancels on the exact count text. A cancelAt of 0 never cancels, and cancelled
                // keeps the click to one.
                if (cancelAt > 0 && !cancelled &&
                    text == QStringLiteral("Обработано записей - ") + QString::number(cancelAt)) {
                    cancelled = true;
                    Click(progress->Button1);
                }
            } else if (auto *preview = qobject_cast<TPreviewForm *>(modal); preview && preview->isVisible()) {
                // The text is taken and the screenshot made before close, which ends the preview's
                // modal loop and lets the command go on.
                seen.preview = preview->Pages().Document()->toPlainText();
                SaveShot(preview,
                         Local() ? QStringLiteral("goods-preview-local") : QStringLiteral("goods-preview-network"));
                preview->close();
            }
        };
        // Starts the chain before the command runs, so dialogs the command opens synchronously are
        // already watched.
        look();
        // Commands named mnu* are QActions and triggered directly; any other name is taken as a
        // tool button.
        if (QAction *item = w->findChild<QAction *>(QString::fromLatin1(command)))
            item->trigger();
        else
            Click(Get<QToolButton>(*w, command));
        // The trigger returns once the command and its nested loops are done. Clearing running and
        // delivering the queued pass makes the last look return at once, so no pass leaks into the
        // next command or test.
        running = false;
        QCoreApplication::sendPostedEvents();
        SetSaveDialogHook({});
        SetPrintDialogHook({});
        return seen;
    }
    // BitBtn1 accepts the dialog with whatever choices it shows.
    static void Ok(TfrmPrintSet &f) { Click(f.BitBtn1); }
    static std::function<void(TfrmPrintSet &)> Scope(const char *button)
    {
        return [button](TfrmPrintSet &f) {
            // Picks the scope radio button by its object name, such as rbAll, rbCurrent or
            // rbSelected.
            ClickBox(f.findChild<QRadioButton *>(QString::fromLatin1(button)));
            Click(f.BitBtn1);
        };
    }

    // The goods row the builder gives for the result row at recNo (1-based).
    QString GoodRow(int recNo)
    {
        TZReadOnlyQuery &rows = GoodRows(*w);
        const int keep = rows.RecNo();
        rows.SetRecNo(recNo);
        TZReadOnlyQuery q(&Peer(*w).ZConnection1());
        QString row;
        BuildGoodRowHtml(q, I(rows, "cid"), I(rows, "fid"), I(rows, "adr_id"),
                         rows.FieldByName(QStringLiteral("id")).AsLargeInt(), row);
        rows.SetRecNo(keep);
        return row;
    }
    // Reads an integer field, looked up by a Latin-1 name, from the current record.
    int I(TDataSet &q, const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsInteger(); }
    QString saveTo;  // the file the save dialog is answered with, else Out()
    QString printTo; // the file printed to, else out.pdf

    // What a user sees of a result grid after a command: the current row,
    // its place on screen and the texts of the row.
    struct TView {
        int recNo, activeRecord;
        QString sphones, sprice;
        bool hourGlass;
    };
    TView View(const char *grid)
    {
        auto *g = Get<TDBGrid>(*w, grid);
        TDataSet &q = *g->DataSource()->DataSet();
        // The goods grid shows the calculated sphones column, and the other grid shows sallinfo in
        // its place.
        const QString calc = QString::fromLatin1(grid) == QLatin1String("DBGrid1") ? QStringLiteral("sphones")
                                                                                   : QStringLiteral("sallinfo");
        return {q.RecNo(), g->DataLink().ActiveRecord(), q.FieldByName(calc).AsString(),
                q.FieldByName(QStringLiteral("ssfn")).AsString(), Peer(*w).ZConnection1().SQLHourGlass};
    }
    void ExpectRestored(const char *grid, const TView &before)
    {
        TDataSet &q = *Get<TDBGrid>(*w, grid)->DataSource()->DataSet();
        // The command must re-enable the dataset's controls even when it stops early or fails.
        EXPECT_FALSE(q.ControlsDisabled());
        const TView after = View(grid);
        EXPECT_EQ(after.hourGlass, before.hourGlass);
        EXPECT_EQ(after.recNo, before.recNo);
        EXPECT_EQ(after.activeRecord, before.activeRecord);
        EXPECT_EQ(after.sphones, before.sphones) << "display texts computed again";
        EXPECT_EQ(after.sprice, before.sprice);
    }
    void CompareGolden(const QString &name, const QByteArray &bytes)
    {
        // One golden file per report name and deployment; for example, "goods" in the network run
        // reads print/goods.network.htm.
        const QString file = QStringLiteral(TREVIN_TEST_DATA "/print/%1.%2.htm")
                                 .arg(name, Local() ? QStringLiteral("local") : QStringLiteral("network"));
        QFile f(file);
        // When TREVIN_UPDATE_GOLDEN is set and not empty, the bytes are written as the new golden
        // file and nothing is compared.
        if (!qEnvironmentVariableIsEmpty("TREVIN_UPDATE_GOLDEN")) {
            QDir().mkpath(QFileInfo(file).path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            return;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(file);
        EXPECT_EQ(f.readAll(), bytes) << qPrintable(file);
    }

    std::unique_ptr<TfrmMain> w;
    QLocale m_locale;
};

TEST_P(MainPrint, CommandsFollowThePanels)
{
    const struct {
        const char *button, *item;
        QString hint, caption;
    } commands[] = {
        {"btnPrint", "mnuPrint", QStringLiteral("Печать"), QStringLiteral("Печать")},
        {"btnPreview", "mnuPreview", QStringLiteral("Предварительный просмотр"),
         QStringLiteral("Предварительный просмотр")},
        {"btnSave", "mnuSave", QStringLiteral("Сохранить в файл"), QStringLiteral("Сохранить")},
    };
    // Gives one digit per state: each command's tool button then its menu item, then the
    // btnRichStr and btnFullRecv buttons, then the mnuRichStr and mnuFullRecv items. In
    // "1111111010", all three commands and btnRichStr are on, btnFullRecv is off, mnuRichStr is on
    // and mnuFullRecv is off.
    const auto states = [&] {
        QString s;
        for (const auto &c : commands)
            s += QString::number(Get<QToolButton>(*w, c.button)->isEnabled()) +
                 QString::number(w->findChild<QAction *>(QString::fromLatin1(c.item))->isEnabled());
        for (const char *name : {"btnRichStr", "btnFullRecv"})
            s += QString::number(Get<QToolButton>(*w, name)->isEnabled());
        for (const char *name : {"mnuRichStr", "mnuFullRecv"})
            s += QString::number(w->findChild<QAction *>(QString::fromLatin1(name))->isEnabled());
        return s;
    };
    for (const auto &c : commands) {
        EXPECT_EQ(Get<QToolButton>(*w, c.button)->toolTip(), c.hint);
        ASSERT_NE(w->findChild<QAction *>(QString::fromLatin1(c.item)), nullptr) << c.item;
        EXPECT_EQ(w->findChild<QAction *>(QString::fromLatin1(c.item))->text(), c.caption);
    }
    Select(*w, GoodRoot(*w));
    // With the goods root selected and no search yet, nothing is enabled.
    EXPECT_EQ(states(), QStringLiteral("0000000000")) << "the sub-list";
    FindGoods(QStringLiteral("Пылесос"));
    EXPECT_EQ(states(), QStringLiteral("1111111010")) << "goods";
    FindEnpr(QStringLiteral("техникаурал"));
    EXPECT_EQ(states(), QStringLiteral("1111111111")) << "organisations";
}

TEST_P(MainPrint, NothingMarkedOffersTheCurrentRow)
{
    FindGoods(QStringLiteral("Пылесос"));
    ASSERT_EQ(GoodRows(*w).RecordCount(), 5);
    // Two Down presses from the first row make the third record current, as the assert below
    // requires.
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), Qt::Key_Down);
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), Qt::Key_Down);
    const TView before = View("DBGrid1");
    ASSERT_EQ(before.recNo, 3);
    const TSeen seen = Run("btnSave", [](TfrmPrintSet &f) {
        // With no marked rows, the "selected" scope cannot be chosen and the current row is
        // offered.
        EXPECT_FALSE(f.rbSelected->isEnabled());
        EXPECT_TRUE(f.rbCurrent->isChecked());
        EXPECT_FALSE(f.gbEnpr->isVisible()) << "no sections for goods";
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Сохранить в файл"));
        Ok(f);
    });
    EXPECT_TRUE(seen.dialog);
    EXPECT_EQ(seen.saveDialogs, 1);
    EXPECT_TRUE(seen.progress.isEmpty()) << "no counts for one row";
    EXPECT_EQ(Saved(), kHead + GoodRow(3) + QStringLiteral("</table>"));
    EXPECT_TRUE(GoodRow(3).startsWith(kRowStart + QStringLiteral("Пылесос</td>"))) << GoodRow(3).toStdString();
    ExpectRestored("DBGrid1", before);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

TEST_P(MainPrint, MarkedRowsInGridOrderAndTheViewComesBack)
{
    // The search for "а" is wide enough to fill the grid past the rows marked below.
    FindGoods(QStringLiteral("а"));
    ASSERT_GT(GoodRows(*w).RecordCount(), 40);
    // Marks the 0-based rows 4, 1 and 6, which are records 5, 2 and 7. The report must list them
    // in grid order (2, 5, 7), not in the order they were marked.
    MarkRow("DBGrid1", 4);
    MarkRow("DBGrid1", 1);
    MarkRow("DBGrid1", 6);
    // Moving down makes the current row differ from the record the last click left current, so
    // restoring the view is tested apart from the marks.
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), Qt::Key_Down);
    ASSERT_EQ(Get<TDBGrid>(*w, "DBGrid1")->MarkedRows().MarkedCount(), 3);
    const TView before = View("DBGrid1");
    const TSeen seen = Run("mnuSave", Ok);
    EXPECT_EQ(seen.progress,
              QStringList({QStringLiteral("Обработано записей - 1"), QStringLiteral("Обработано записей - 2"),
                           QStringLiteral("Обработано записей - 3")}));
    EXPECT_EQ(Saved(), kHead + GoodRow(2) + GoodRow(5) + GoodRow(7) + QStringLiteral("</table>"));
    ExpectRestored("DBGrid1", before);
    EXPECT_EQ(Get<TDBGrid>(*w, "DBGrid1")->MarkedRows().MarkedCount(), 3) << "the marks stay";
}

TEST_P(MainPrint, AllOf250GoodsCountInSteps)
{
    if (!Local())
        GTEST_SKIP() << "changes the catalogue; the local copy is the test's own";
    // Gives 250 goods that have an address a common searchable name, with the id appended so that
    // each name differs.
    Exec(QStringLiteral("update good set name='Пробник ' || id where rowid in (select rowid from good where "
                        "adr_id<>0 order by id limit 250)"));
    FindGoods(QStringLiteral("Пробник"));
    ASSERT_EQ(GoodRows(*w).RecordCount(), 250);
    MarkRow("DBGrid1", 2);
    // The current row is moved away from the first record, so the all-rows pass must bring it
    // back.
    GoodRows(*w).MoveBy(30);
    const TView before = View("DBGrid1");
    const TSeen seen = Run("btnSave", Scope("rbAll"));
    QStringList counts;
    // The counts go by ones to 10, by tens to 100 and by hundreds after, so 250 rows give twenty
    // texts, the last being 200 and not 250.
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200})
        counts << QStringLiteral("Обработано записей - ") + QString::number(n);
    EXPECT_EQ(seen.progress, counts);
    const QString html = Saved();
    EXPECT_TRUE(html.startsWith(kHead));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</tr></table>")));
    ExpectRestored("DBGrid1", before);
    QString rows;
    for (int n = 1; n <= 250; ++n)
        rows += GoodRow(n);
    EXPECT_EQ(html, kHead + rows + QStringLiteral("</table>"));
    EXPECT_EQ(html.count(kRowStart), 250) << "250 rows after the header row";
}

TEST_P(MainPrint, CancelledJobGivesNoOutput)
{
    FindGoods(QStringLiteral("а"));
    ASSERT_GT(GoodRows(*w).RecordCount(), 20);
    // A current row past the first few records shows that cancelling restores the position, not
    // only the first record.
    GoodRows(*w).MoveBy(3);
    const TView before = View("DBGrid1");
    for (const char *command : {"btnSave", "btnPreview", "btnPrint"}) {
        // Print writes to out.pdf, so the file is removed before each command to prove that a
        // cancelled one writes nothing.
        QFile::remove(Path(QStringLiteral("out.pdf")));
        // Cancels when the progress window shows 5. For all three commands, no file dialog,
        // preview or file may follow.
        const TSeen seen = Run(command, Scope("rbAll"), 5);
        EXPECT_EQ(seen.progress.last(), QStringLiteral("Обработано записей - 5")) << command;
        EXPECT_EQ(seen.saveDialogs + seen.printDialogs, 0) << command;
        EXPECT_TRUE(seen.preview.isEmpty()) << command;
        EXPECT_FALSE(QFile::exists(Out()) || QFile::exists(Path(QStringLiteral("out.pdf")))) << command;
        ExpectRestored("DBGrid1", before);
    }
    // Nothing of the cancelled page is left for the next command.
    Run("btnSave", Scope("rbCurrent"));
    EXPECT_EQ(Saved(), kHead + GoodRow(before.recNo) + QStringLiteral("</table>"));
    // A cancelled dialog ends the command before any work.
    const TSeen seen = Run("btnSave", [](TfrmPrintSet &f) { QTest::keyClick(&f, Qt::Key_Escape); });
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(seen.progress.isEmpty());
    EXPECT_FALSE(QFile::exists(Out()));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

TEST_P(MainPrint, RowErrorLeavesTheGridAsItWas)
{
    if (!Local())
        GTEST_SKIP() << "changes the catalogue; the local copy is the test's own";
    FindGoods(QStringLiteral("а"));
    MarkRow("DBGrid1", 1);
    MarkRow("DBGrid1", 3);
    GoodRows(*w).MoveBy(2);
    TView before = View("DBGrid1");
    // Renaming the table makes the address part of the row builder's query fail for every row; the
    // table is not renamed back, which is why only the local copy is used.
    Exec(QStringLiteral("alter table street_type rename to street_type_gone"));
    for (const char *scope : {"rbSelected", "rbAll"}) {
        // shown is cleared per scope, so the first message checked is the one from this command.
        shown.clear();
        const TSeen seen = Run("btnSave", Scope(scope));
        EXPECT_EQ(seen.saveDialogs, 0) << scope;
        EXPECT_FALSE(QFile::exists(Out()));
        // The error first; the grid's own look-ups may follow with theirs.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown[0].contains(QStringLiteral("street_type"))) << shown[0].toStdString();
        ExpectRestored("DBGrid1", before);
    }
}

// A goods row whose address lacks its street, street type or city row keeps
// its goods, price, firm and telephone, in the saved file and in the card;
// only the missing part of the address is empty.
TEST_P(MainPrint, RowWithoutItsStreetOrCityKeepsEverythingElse)
{
    if (!Local())
        GTEST_SKIP() << "changes the catalogue; the local copy is the test's own";
    FindGoods(QStringLiteral("Пылесос"));
    TZReadOnlyQuery &rows = GoodRows(*w);
    ASSERT_GT(rows.RecordCount(), 0);
    rows.SetRecNo(1);
    // cid, fid and adr_id identify the first goods row's firm and address; firm is the where
    // clause that limits the changes below to that firm's rows.
    const int cid = I(rows, "cid"), fid = I(rows, "fid"), adr = I(rows, "adr_id");
    const QString firm = QStringLiteral(" where cid=%1 and fid=%2").arg(cid).arg(fid);
    TZReadOnlyQuery q(&Peer(*w).ZConnection1());
    // Reads the seven address parts for the first row in the order FormatAddress takes them: city,
    // street, street type, house, lit, office and ext. The address matches adr_id or the
    // firm-level 0.
    q.SetSQL(
        QStringLiteral("select y.name as p0, s.name as p1, t.name_small as p2, house as p3, lit as p4, office as p5, "
                       "ext as p6 from address a, city y, "
                       "street_name s, street_type t where a.cid=%1 and a.fid=%2 and a.adr_id in (%3,0) and "
                       "y.cid=a.cid and s.cid=a.cid and s.id=a.strn_id and t.id=s.strt_id limit 1")
            .arg(cid)
            .arg(fid)
            .arg(adr));
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    QStringList part;
    for (int i = 0; i < 7; ++i)
        part << q.FieldByName(QStringLiteral("p%1").arg(i)).AsString();
    q.Close();
    // The address with the given parts left empty (a blank type is none at all).
    const auto address = [&part](std::initializer_list<int> missing) {
        QStringList p = part;
        for (int i : missing)
            p[i] = i == 2 ? QStringLiteral(" ") : QString();
        return EscapeHtmlText(FormatAddress(p[0], p[1], p[2], p[3], p[4], p[5], p[6], QStringLiteral("---"), true));
    };
    const QString whole = GoodRow(1);
    // Wrapping the address in ">" and "<" matches a whole cell, so a shorter address cannot match
    // inside a longer one.
    const QString wholeCell = QStringLiteral(">") + address({}) + QStringLiteral("<");
    ASSERT_TRUE(whole.contains(wholeCell)) << whole.toStdString();
    // Each change undoes itself when applied a second time.
    const struct {
        const char *what;
        QString sql;
        QString address;
    } cases[] = {
        {"no street", QStringLiteral("update address set strn_id=-strn_id") + firm, address({1, 2})},
        {"no street type",
         QStringLiteral("update street_name set strt_id=-strt_id where cid=%1 and id in (select strn_id from address")
                 .arg(cid) +
             firm + u')',
         address({2})},
        {"no city row", QStringLiteral("update city set cid=-cid where cid in (%1, -%1)").arg(cid), address({0})},
    };
    for (const auto &c : cases) {
        Exec(c.sql);
        // The goods query is not reopened, so record 1 is the same firm and address whose rows
        // were changed.
        rows.SetRecNo(1);
        Run("btnSave", Ok);
        QString expected = whole;
        expected.replace(wholeCell, QStringLiteral(">") + c.address + QStringLiteral("<"));
        EXPECT_EQ(Saved(), kHead + expected + QStringLiteral("</table>")) << c.what;
        QString card;
        // The firm card, built by the program's card builder, must show the same shortened
        // address.
        BuildFirmCardHtml(q, cid, fid, adr, false, nullptr, TCardSections::All(), card);
        EXPECT_TRUE(card.contains(c.address)) << c.what << card.toStdString();
        Exec(c.sql);
        // After the undo, the row is built exactly as before, which keeps the next case
        // independent.
        EXPECT_EQ(GoodRow(1), whole) << c.what;
    }
}

TEST_P(MainPrint, CatalogueTextIsEscaped)
{
    if (!Local())
        GTEST_SKIP() << "changes the catalogue; the local copy is the test's own";
    // A name holding markup characters and an entity. Escaping turns "<b>" into "&lt;b&gt;" and
    // "&amp;" into "&amp;amp;", while the double quotes stay as they are.
    Exec(QStringLiteral("update good set name='Пылесос <b>&amp; \"Вихрь\"' where name='Пылесос'"));
    FindGoods(QStringLiteral("Пылесос"));
    ASSERT_EQ(GoodRows(*w).RecordCount(), 5);
    Run("btnSave", Ok);
    EXPECT_TRUE(Saved().startsWith(kHead + kRowStart + QStringLiteral("Пылесос &lt;b&gt;&amp;amp; \"Вихрь\"</td>")))
        << Saved().toStdString();
}

// The telephone cell takes the first telephone with a text, the one the
// card shows, past the firm's empty ones.
TEST_P(MainPrint, GoodsRowShowsTheFirstTelephoneWithAText)
{
    Select(*w, GoodRoot(*w));
    Get<QComboBox>(*w, "cbFindGoodName")->setEditText(QStringLiteral("холодильник бирюса"));
    Get<QComboBox>(*w, "cbFindGoodEnprName")->setEditText(QStringLiteral("Артаньян сервисный"));
    Click(Get<QPushButton>(*w, "btnFindGood"));
    TZReadOnlyQuery &rows = GoodRows(*w);
    ASSERT_GT(rows.RecordCount(), 0);
    rows.First();
    // The firm-level telephone with an empty text must exist, or the test would not cover passing
    // over an empty one.
    ASSERT_EQ(Scalar(QStringLiteral("select count(*) from phone where allinfo='' and adr_id=0 and cid=") +
                     QString::number(I(rows, "cid")) + QStringLiteral(" and fid=") + QString::number(I(rows, "fid"))),
              1)
        << "the firm's first telephone has no text";
    MarkRow("DBGrid1", 0);
    Run("btnSave", Ok);
    // Captures the last cell of the only row, which is the telephone cell.
    const QRegularExpressionMatch cell =
        QRegularExpression(QStringLiteral("<td valign=top>([^<]*)</td></tr></table>$")).match(Saved());
    ASSERT_TRUE(cell.hasMatch()) << Saved().toStdString();
    QString card;
    TZReadOnlyQuery q(&Peer(*w).ZConnection1());
    BuildFirmCardHtml(q, I(rows, "cid"), I(rows, "fid"), I(rows, "adr_id"), false, nullptr, TCardSections::All(), card);
    EXPECT_FALSE(cell.captured(1).isEmpty());
    // The same text must appear as a whole cell of the card.
    EXPECT_TRUE(card.contains(QStringLiteral(">") + cell.captured(1) + QStringLiteral("<"))) << card.toStdString();
}

TEST_P(MainPrint, SectionsSwitchedOffAreMissingFromEveryCard)
{
    FindEnpr(QStringLiteral("техникаурал"));
    TZReadOnlyQuery &firms = EnprRows(*w);
    ASSERT_EQ(firms.RecordCount(), 2);
    const TSeen seen = Run("btnSave", [](TfrmPrintSet &f) {
        EXPECT_TRUE(f.gbEnpr->isVisible());
        // Clicking Button2, then cbWeb, then rbAll is expected to leave exactly the Name, Post and
        // Web sections on, as built for the expected cards below.
        Click(f.Button2);
        ClickBox(f.cbWeb);
        ClickBox(f.rbAll);
        Ok(f);
    });
    TCardSections sections = TCardSections::None();
    sections.Name = sections.Post = sections.Web = true;
    QString expected, whole;
    TZReadOnlyQuery q(&Peer(*w).ZConnection1());
    // Builds each firm's card twice, with the chosen sections and with all of them; the full cards
    // show that the telephone heading exists and was really left out.
    for (firms.First(); !firms.Eof(); firms.Next()) {
        QString card;
        BuildFirmCardHtml(q, I(firms, "cid"), I(firms, "fid"), I(firms, "adr_id"), false, nullptr, sections, card);
        expected += card;
        BuildFirmCardHtml(q, I(firms, "cid"), I(firms, "fid"), I(firms, "adr_id"), false, nullptr, TCardSections::All(),
                          card);
        whole += card;
    }
    EXPECT_EQ(Saved(), expected);
    EXPECT_TRUE(whole.contains(QStringLiteral("Телефоны")));
    EXPECT_FALSE(Saved().contains(QStringLiteral("Телефоны")));
    // The next dialog starts from its design state again.
    Run("btnSave", [](TfrmPrintSet &f) {
        EXPECT_TRUE(f.cbPhone->isChecked());
        EXPECT_FALSE(f.cbWeb->isChecked());
        // Rejecting the dialog ends the command without output.
        f.reject();
    });
}

TEST_P(MainPrint, GoldenGoodsAndCardReports)
{
    FindGoods(QStringLiteral("Пылесос"));
    // By price, and the same good at two addresses by address, so that both
    // deployments give one order.
    GoodRows(*w).Close();
    GoodRows(*w).SetSQL(Peer(*w).History().GoodSql + QStringLiteral(" order by a.price_rub, s.adr_id"));
    GoodRows(*w).Open();
    Run("btnSave", Scope("rbAll"));
    QFile goods(Out());
    ASSERT_TRUE(goods.open(QIODevice::ReadOnly));
    CompareGolden(QStringLiteral("goods"), goods.readAll());

    FindEnpr(QStringLiteral("техникаурал"));
    // Sorting by the first column gives the cards report the same firm order in both deployments.
    SortBy("DBGrid2", 0);
    Run("btnSave", [](TfrmPrintSet &f) {
        // Button1 followed by cbPeople chooses the sections of the golden cards report.
        Click(f.Button1);
        ClickBox(f.cbPeople);
        ClickBox(f.rbAll);
        Ok(f);
    });
    QFile cards(Out());
    ASSERT_TRUE(cards.open(QIODevice::ReadOnly));
    CompareGolden(QStringLiteral("cards"), cards.readAll());
}

TEST_P(MainPrint, PreviewAndPrintTakeTheReport)
{
    FindGoods(QStringLiteral("Пылесос"));
    SortBy("DBGrid1", 1);
    const TSeen preview = Run("btnPreview", Scope("rbAll"));
    EXPECT_TRUE(preview.preview.contains(QStringLiteral("Товар/Услуга"))) << preview.preview.toStdString();
    // The search returns five goods, so the previewed report names the good five times.
    EXPECT_EQ(preview.preview.count(QStringLiteral("Пылесос")), 5);
    const TSeen print = Run("mnuPrint", Scope("rbAll"));
    EXPECT_EQ(print.printDialogs, 1);
    ASSERT_FALSE(print.laidOut.isEmpty());
    EXPECT_TRUE(print.laidOut.join(u' ').contains(QStringLiteral("Пылесос")));
    // The PDF's pages 1 to n must show the texts the print laid out.
    ExpectPrintedPages(Path(QStringLiteral("out.pdf")), print.laidOut, 1, int(print.laidOut.size()));

    // The cards of organisations, each with its staff.
    FindEnpr(QStringLiteral("техникаурал"));
    // Cards printed with staff (cbPeople) for all firms must lay out at least one page and print
    // as laid out.
    const TSeen cards = Run("mnuPrint", [](TfrmPrintSet &f) {
        ClickBox(f.cbPeople);
        ClickBox(f.rbAll);
        Ok(f);
    });
    ASSERT_FALSE(cards.laidOut.isEmpty());
    ExpectPrintedPages(Path(QStringLiteral("out.pdf")), cards.laidOut, 1, int(cards.laidOut.size()));
}

TEST_P(MainPrint, SaveRefusesTheFilesTheProgramUsesUnderAnyName)
{
    // The user picks the program's own files in the main window or in the
    // firm window, by their names, through a symbolic link, a hard link or
    // a roundabout spelling, and would clear them if asked: the
    // configuration, the city file, the SQL log beside the program with the
    // log off, the log's own file with it on, and the local catalogue.
    const QString ini = Path(QStringLiteral("trevin.ini"));
    const QString catalogue = Path(QStringLiteral("trevin.dat"));
    const QString city = Path(QStringLiteral("city_sp/city.ini"));
    const QString plainLog = Path(QStringLiteral("trevin.log"));
    const QString sqlLog = Path(QStringLiteral("sql.log"));
    WriteFile(QStringLiteral("city_sp/city.ini"), QStringLiteral("[main]\nmain_city=3452\n"));
    WriteFile(QStringLiteral("trevin.log"), QStringLiteral("the log of an earlier run\n"));
    ASSERT_TRUE(QFile::link(ini, Path(QStringLiteral("ini-link.htm"))));
    ASSERT_TRUE(HardLink(ini, Path(QStringLiteral("ini-hard.htm"))));
    ASSERT_TRUE(QFile::link(city, Path(QStringLiteral("city-link.htm"))));
    ASSERT_TRUE(HardLink(plainLog, Path(QStringLiteral("log-hard.htm"))));
    ASSERT_TRUE(QFile::link(sqlLog, Path(QStringLiteral("sql-link.htm"))));
    if (Local()) {
        ASSERT_TRUE(QFile::link(catalogue, Path(QStringLiteral("dat-link.htm"))));
        ASSERT_TRUE(HardLink(catalogue, Path(QStringLiteral("dat-hard.htm"))));
    }
    // Rewritten in place, so that the links keep leading to it.
    const auto configure = [&](bool logging) {
        const QString log = logging ? QStringLiteral("logger=1\nlogger_file=sql.log\n") : QString();
        if (Local())
            WriteIni(QStringLiteral("[main]\nprotocol=sqlite\n") + log);
        else
            UseNetworkSample(log);
    };

    struct Row {
        bool logging;    // [main] logger=1 with logger_file=sql.log
        bool firmWindow; // saved from the firm window's card, else a goods report
        const char *target;
        bool local = false; // only where the catalogue is a file
    };
    const Row rows[] = {
        {false, false, "trevin.ini"},        {false, false, "ini-link.htm"},
        {false, false, "ini-hard.htm"},      {false, false, "city_sp/../trevin.ini"},
        {false, false, "city_sp/city.ini"},  {false, true, "city-link.htm"},
        {false, false, "trevin.log"},        {false, true, "log-hard.htm"},
        {false, false, "trevin.dat", true},  {false, false, "dat-link.htm", true},
        {false, true, "dat-hard.htm", true}, {true, false, "sql.log"},
        {true, true, "sql-link.htm"},        {true, true, "ini-link.htm"},
    };
    QStringList asked;
    // An "already exists" question is answered with mrNoToAll and any other message with mrOk.
    // Every text is kept in asked so that exactly one refusal per row can be checked.
    SetMessageBoxHook([&](const TMessageBoxCall &call) {
        asked << call.text;
        return call.text.endsWith(QStringLiteral(" уже существует. ")) ? mrNoToAll : mrOk; // "Очистить"
    });
    std::optional<bool> started; // the logging of the running window
    for (const Row &row : rows) {
        if (row.local && !Local())
            continue;
        const QString target = Path(QString::fromLatin1(row.target));
        // The window is restarted only when the logging setting changes; the empty optional
        // differs from both values, so the first row always starts one.
        if (started != row.logging) {
            w.reset();
            configure(row.logging);
            w = Start();
            started = row.logging;
        }
        // A snapshot before each row; every file the program uses must keep each byte whatever
        // target was picked.
        const QMap<QString, QByteArray> kept{
            {ini, Bytes(ini)}, {catalogue, Bytes(catalogue)}, {city, Bytes(city)}, {plainLog, Bytes(plainLog)}};
        const QByteArray logBefore = Bytes(sqlLog);
        FindGoods(QStringLiteral("Пылесос"));
        ASSERT_EQ(GoodRows(*w).RecordCount(), 5) << row.target;
        asked.clear();
        saveTo = target;
        if (row.firmWindow) {
            EXPECT_TRUE(FromFirmWindow("btnSave")) << row.target;
        } else {
            const TSeen seen = Run("btnSave", Ok);
            EXPECT_EQ(seen.saveDialogs, 1);
        }
        // Exactly one message, the refusal, and no "already exists" question; a question would
        // mean the file was about to be cleared.
        EXPECT_EQ(asked,
                  QStringList{QStringLiteral(" Файл ") + target + QStringLiteral(" используется справочником. ")})
            << row.target;
        for (auto file = kept.begin(); file != kept.end(); ++file)
            EXPECT_TRUE(Bytes(file.key()) == file.value()) << row.target << ": " << file.key().toStdString();
        // The log running goes on growing, from what it held.
        EXPECT_TRUE(Bytes(sqlLog).startsWith(logBefore)) << row.target;
        if (row.logging) {
            EXPECT_FALSE(logBefore.isEmpty());
        }
    }
    // Cleared so that later Run calls save to Out() again.
    saveTo.clear();

    // As a user lives it: a page saved from each window over a page of
    // the day before, and the next start reads the same files as before.
    const QString page = Path(QStringLiteral("page.htm"));
    // Snapshots taken after the refusals; the later restart must find these files unchanged.
    const QByteArray iniBefore = Bytes(ini), cityBefore = Bytes(city), catalogueBefore = Bytes(catalogue);
    for (const bool firmWindow : {false, true}) {
        // The page is written again before each pass, so each window replaces a page of the day
        // before and not the previous pass's page.
        WriteFile(QStringLiteral("page.htm"), QStringLiteral("the page of the day before"));
        FindGoods(QStringLiteral("Пылесос"));
        const QString firm = GoodRows(*w).FieldByName(QStringLiteral("sfn")).AsString();
        asked.clear();
        saveTo = page;
        if (firmWindow)
            EXPECT_TRUE(FromFirmWindow("btnSave"));
        else
            Run("btnSave", Ok);
        // Here the question is asked; the checks on the saved page below show that the old content
        // is gone.
        EXPECT_EQ(asked, QStringList{QStringLiteral("Файл ") + page + QStringLiteral(" уже существует. ")});
        const QString saved = Saved(page);
        // The firm window saves the card, which names the firm; the main window saves a goods
        // report, which starts with the header.
        EXPECT_TRUE(firmWindow ? saved.contains(EscapeHtmlText(firm)) : saved.startsWith(kHead)) << saved.toStdString();
        EXPECT_FALSE(saved.contains(QStringLiteral("the day before"))) << saved.toStdString();
    }
    saveTo.clear();
    asked.clear();
    // The log's size before the restart; the search after it must add to the log.
    const qint64 logSize = QFileInfo(sqlLog).size();
    w.reset();
    // Restarts with no new message expected, as the final check of asked shows.
    w = Start();
    EXPECT_TRUE(Bytes(ini) == iniBefore);
    EXPECT_TRUE(Bytes(city) == cityBefore);
    EXPECT_TRUE(Bytes(catalogue) == catalogueBefore);
    // The city file still puts its city first; the log goes on.
    if (Local()) {
        EXPECT_EQ(TfrmMainTestPeer::NodeNumber(GoodRoot(*w)->child(0)), 3452);
    }
    FindGoods(QStringLiteral("Пылесос"));
    EXPECT_EQ(GoodRows(*w).RecordCount(), 5);
    EXPECT_GT(QFileInfo(sqlLog).size(), logSize);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
}

TEST_P(MainPrint, PrintToFileRefusesTheFilesTheProgramUses)
{
    // "Печать в файл" onto the program's own files, by name or through a
    // link, from the main window or the firm window: refused as a save is,
    // and every one of them keeps each byte.
    const QString ini = Path(QStringLiteral("trevin.ini"));
    const QString catalogue = Path(QStringLiteral("trevin.dat"));
    const QString city = Path(QStringLiteral("city_sp/city.ini"));
    const QString sqlLog = Path(QStringLiteral("sql.log"));
    WriteFile(QStringLiteral("city_sp/city.ini"), QStringLiteral("[main]\nmain_city=3452\n"));
    // Logging is on for the whole test, so sql.log is the running log file.
    const QString log = QStringLiteral("logger=1\nlogger_file=sql.log\n");
    if (Local())
        WriteIni(QStringLiteral("[main]\nprotocol=sqlite\n") + log);
    else
        UseNetworkSample(log);
    ASSERT_TRUE(HardLink(ini, Path(QStringLiteral("ini-hard.pdf"))));
    ASSERT_TRUE(QFile::link(catalogue, Path(QStringLiteral("dat-link.pdf"))));
    // The window is restarted so that it reads the configuration written above.
    w.reset();
    w = Start();

    struct Row {
        const char *target;
        bool firmWindow;
        bool local; // only where the catalogue is a file
    };
    const Row rows[] = {
        {"trevin.dat", false, true},   {"dat-link.pdf", true, true},       {"trevin.ini", false, false},
        {"ini-hard.pdf", true, false}, {"city_sp/city.ini", false, false}, {"sql.log", false, false},
    };
    QStringList asked;
    SetMessageBoxHook([&](const TMessageBoxCall &call) {
        asked << call.text;
        // Every message is answered with OK and recorded, so exactly one refusal per row can be
        // checked.
        return mrOk;
    });
    for (const Row &row : rows) {
        if (row.local && !Local())
            continue;
        const QMap<QString, QByteArray> kept{{ini, Bytes(ini)}, {catalogue, Bytes(catalogue)}, {city, Bytes(city)}};
        const QByteArray logBefore = Bytes(sqlLog);
        FindGoods(QStringLiteral("Пылесос"));
        asked.clear();
        // Sets where the print dialog hook sends the PDF.
        printTo = Path(QString::fromLatin1(row.target));
        if (row.firmWindow) {
            EXPECT_TRUE(FromFirmWindow("btnPrint")) << row.target;
        } else {
            EXPECT_EQ(Run("btnPrint", Scope("rbAll")).printDialogs, 1) << row.target;
        }
        EXPECT_EQ(asked,
                  QStringList{QStringLiteral(" Файл ") + printTo + QStringLiteral(" используется справочником. ")})
            << row.target;
        for (auto file = kept.begin(); file != kept.end(); ++file)
            EXPECT_TRUE(Bytes(file.key()) == file.value()) << row.target << ": " << file.key().toStdString();
        // With logging on, the log already holds something before each row.
        EXPECT_FALSE(logBefore.isEmpty());
        EXPECT_TRUE(Bytes(sqlLog).startsWith(logBefore)) << row.target;
    }
    printTo.clear();
}

// The names in the second argument label the runs "Local" and "Network" in the test names; false,
// the local run, comes first.
INSTANTIATE_TEST_SUITE_P(Deployments, MainPrint, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Network" : "Local"; });

} // namespace
