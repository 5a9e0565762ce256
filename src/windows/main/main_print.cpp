// Printing, previewing and saving the result shown: the goods result as one
// table, the organisation result as a run of cards; and the switching of
// these commands with the panels.

#include "windows/main/main.h"

#include "ui_main.h"

#include "components/Progress.h"
#include "platform/application.h"
#include "services/htmlpage.h"
#include "services/tools_format.h"
#include "windows/price/firmcard.h"
#include "windows/printset.h"
#include "windows/printwalk.h"
#include "components/viewicon.h"

#include <QAction>
#include <QMenu>
#include <QStringBuilder>
#include <QToolBar>
#include <QToolButton>

#include <utility>

// Builds one HTML page from the goods grid or the organisations grid and hands it to printing,
// preview or saving; this constant is the goods table's opening tag and its row of five column
// heads. SetupPrintActions makes three menu items and tool buttons that all call btnPrintClick
// with themselves as sender. btnPrintClick picks the visible panel's query and grid and asks the
// print-set dialog for a row choice and card sections. It then runs a build under a progress
// window, where WalkPrintRows moves over the chosen rows and calls BuildGoodRowHtml or
// BuildFirmCardHtml for each. ReportHtml carries the page between these steps and is cleared when
// the command ends.
extern const QString kGoodsTableHead =
    QStringLiteral("<table border=0 width=\"100%\" bgcolor=gray cellpadding=1 cellspacing=1><tr bgcolor=white>"
                   "<td align=center valign=top><b>Товар/Услуга</b></td><td align=center valign=top><b>Цена</b></td>"
                   "<td align=center valign=top><b>Организация</b></td><td align=center valign=top><b>Адрес</b></td>"
                   "<td align=center valign=top><b>Телефон</b></td></tr>");

namespace {

// The first telephone that has a text: an empty (or NULL) allinfo would
// leave the cell blank while the firm has a number.
const QString kGoodColumnsSql = QStringLiteral(
    ",g.name as good_name,g.price as good_price,g.cur as good_cur , (SELECT allinfo FROM phone p WHERE "
    "p.cid=:cid and p.fid=:fid and p.adr_id in (:adr_id,0) and trim(p.allinfo)<>'' ORDER by adr_id, prior "
    "limit 1) as phone ");
// Address row plus the good, for a grid row with a nonzero address: a.adr_id in (:adr_id,0) also
// accepts the firm's address 0, and limit 1 keeps a single row even when both match.
const QString kGoodRowSql =
    QStringLiteral("select a.sfn,") + AddressColumnsSql() + kGoodColumnsSql + QStringLiteral("from good g, ") +
    AddressTablesSql(false) +
    QStringLiteral("where a.cid=:cid and a.fid=:fid and (a.adr_id in (:adr_id,0)  or :adr_id=0 ) and g.cid=:cid and "
                   "g.id=:id limit 1");
// Used by BuildGoodRowHtml when the row's adr_id is 0; FirmWideAddressSql is given a query over
// PlainFirmAddressSql with the same good columns, and kGoodRowSql as its second argument.
const QString kFirmGoodRowSql = FirmWideAddressSql(
    QStringLiteral("select a.sfn,") + AddressColumnsSql() + kGoodColumnsSql + QStringLiteral("from good g,") +
        PlainFirmAddressSql() + QStringLiteral("and g.cid=:cid and g.id=:id limit 1"),
    kGoodRowSql);

// Integer field looked up by a Latin-1 name, so the per-row lambdas stay short.
int IntOf(TDataSet &query, const char *field)
{
    return query.FieldByName(QString::fromLatin1(field)).AsInteger();
}

} // namespace

// Reopens the shared lookup query for one good at one firm address and replaces row with a table
// row whose five cells follow kGoodsTableHead: name, price, firm name, formatted address, first
// non-blank telephone. The query is left closed, so the next row or card can reuse it at once.
void BuildGoodRowHtml(TZReadOnlyQuery &query, int cid, int fid, int adr_id, qint64 id, QString &row)
{
    query.Close();
    // A nonzero adr_id selects the address-specific query; 0 selects the firm-wide one.
    query.SetSQL(adr_id != 0 ? kGoodRowSql : kFirmGoodRowSql);
    query.ParamByName(QStringLiteral("cid")).SetAsInteger(cid);
    query.ParamByName(QStringLiteral("fid")).SetAsInteger(fid);
    query.ParamByName(QStringLiteral("adr_id")).SetAsInteger(adr_id);
    query.ParamByName(QStringLiteral("id")).SetAsInteger(id);
    // The phone subquery takes the same :cid, :fid and :adr_id, and ORDER by adr_id puts firm-wide
    // number 0 before an address's own number.
    query.Open();
    const auto text = [&query](const QString &name) { return query.FieldByName(name).AsString(); };
    const QString address =
        FormatAddress(text(QStringLiteral("city_name")), text(QStringLiteral("street_name")),
                      text(QStringLiteral("street_type")), text(QStringLiteral("house")), text(QStringLiteral("lit")),
                      text(QStringLiteral("office")), text(QStringLiteral("ext")), QStringLiteral("---"), true);
    const QString price =
        FormatPrice(text(QStringLiteral("good_cur")), query.FieldByName(QStringLiteral("good_price")).AsFloat());
    // Catalogue texts are escaped as in the card, so that a "<" or "&" in a
    // name prints as written.
    // One allocation for the whole row.
    row = QStringLiteral("<tr bgcolor=white><td valign=top>") % EscapeHtmlText(text(QStringLiteral("good_name"))) %
          QStringLiteral("</td><td align=right valign=top>&nbsp;") % price % QStringLiteral("</td><td valign=top>") %
          EscapeHtmlText(text(QStringLiteral("sfn"))) % QStringLiteral("</td><td valign=top>") %
          EscapeHtmlText(address) % QStringLiteral("</td><td valign=top>") %
          EscapeHtmlText(text(QStringLiteral("phone"))) % QStringLiteral("</td></tr>");
    // Closing here lets the next row call set new SQL on the same query object.
    query.Close();
}

// One table row per command: member pointers let a single loop create the menu item and tool
// button and store them in this window's members. Each item and button passes itself to
// btnPrintClick, which tells preview, save and print apart by comparing that sender with these
// members.
void TfrmMain::SetupPrintActions()
{
    const struct {
        QAction *TfrmMain::*item;
        QToolButton *TfrmMain::*button;
        const char *itemName;
        const char *buttonName;
        const char16_t *caption;
        const char16_t *hint;
        TViewIcon icon;
    } commands[] = {
        {&TfrmMain::mnuPreview, &TfrmMain::btnPreview, "mnuPreview", "btnPreview", u"Предварительный просмотр",
         u"Предварительный просмотр", TViewIcon::Preview},
        {&TfrmMain::mnuPrint, &TfrmMain::btnPrint, "mnuPrint", "btnPrint", u"Печать", u"Печать", TViewIcon::Print},
        {&TfrmMain::mnuSave, &TfrmMain::btnSave, "mnuSave", "btnSave", u"Сохранить", u"Сохранить в файл",
         TViewIcon::Save},
    };
    // In the "Файл" menu above "Выход".
    QAction *before = ui->N2->insertSeparator(ui->N5);
    // Separators on both sides, here and after the loop, set the three buttons apart as a group on
    // the tool bar.
    ui->ToolBar1->addSeparator();
    for (const auto &c : commands) {
        QAction *item = new QAction(QString::fromUtf16(c.caption), this);
        item->setObjectName(QString::fromLatin1(c.itemName));
        // Every item goes in front of the same separator, so the menu keeps the table's order:
        // preview, print, save.
        ui->N2->insertAction(before, item);
        // Stored before the connections, so btnPrintClick can match the sender against the member.
        this->*c.item = item;
        auto *button = new QToolButton(ui->ToolBar1);
        button->setObjectName(QString::fromLatin1(c.buttonName));
        button->setText(QString::fromUtf16(c.hint));
        button->setToolTip(QString::fromUtf16(c.hint));
        button->setIcon(ViewIcon(c.icon));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        ui->ToolBar1->addWidget(button);
        this->*c.button = button;
        // The lambda captures the item itself, so the sender comparison in btnPrintClick works
        // without QObject::sender().
        connect(item, &QAction::triggered, this, GuardedSlot([this, item] { btnPrintClick(item); }));
        connect(button, &QToolButton::clicked, this, GuardedSlot([this, button] { btnPrintClick(button); }));
    }
    ui->ToolBar1->addSeparator();
}

// Switches the print, preview, save and mnuRichStr commands together. The mnuFullRecv pair is
// enabled only while the organisations panel is shown as well.
void TfrmMain::EnablePrintActions(bool enabled)
{
    for (QAction *item : {mnuPrint, mnuPreview, mnuSave, ui->mnuRichStr})
        item->setEnabled(enabled);
    for (QToolButton *button : {btnPrint, btnPreview, btnSave, btnRichStr})
        button->setEnabled(enabled);
    // For example, enabled with the goods panel shown gives card false, so the full-card commands
    // stay off.
    const bool card = enabled && !ui->pnlEnpr->isHidden();
    ui->mnuFullRecv->setEnabled(card);
    btnFullRecv->setEnabled(card);
}

// Prints, previews or saves the visible result. It returns early when neither panel is shown, when
// the query is closed or empty, or when the dialog is cancelled (PrintChoice -1). PrintChoice 0
// means marked rows, 1 the current row, and anything else all rows. That choice sets the progress
// maximum: for example, 3 marked rows give max 3, and 1 gives 1.
void TfrmMain::btnPrintClick(QObject *sender)
{
    const bool enpr = !ui->pnlEnpr->isHidden();
    if (!enpr && ui->pnlGood->isHidden())
        return;
    TZReadOnlyQuery &query = enpr ? Query5 : Query4;
    TDBGrid *grid = enpr ? DBGrid2 : DBGrid1;
    if (!query.Active() || query.IsEmpty())
        return;
    const int marked = grid->MarkedRows().MarkedCount();
    // Kind 1 is preview, 2 is save, and every other sender, including the print pair, gives 0.
    const int kind = (sender == btnPreview || sender == mnuPreview) ? 1
                     : (sender == btnSave || sender == mnuSave)     ? 2
                                                                    : 0;
    TCardSections &s = PrintSections;
    // PrintSections' flags go to the dialog along with the kind and marked count;
    // BuildFirmCardHtml later reads the same PrintSections.
    PrintChoice = ShowPrintSetDialog(kind, marked, enpr, s.Name, s.Attr, s.Phone, s.People, s.Post, s.Transport, s.Web,
                                     s.Wt, s.Update, s.Filial);
    if (PrintChoice == -1)
        return;
    const int max = PrintChoice == 0 ? marked : PrintChoice == 1 ? 1 : query.RecordCount();

    // Whatever happens below, no page is left behind for the next command.
    struct TClear {
        QString &html;
        ~TClear() { html.clear(); }
    } clear{ReportHtml};
    RunWithProgress(max, QStringLiteral("Подготовка данных..."), [this, enpr](QObject *sender) {
        if (enpr)
            BuildEnterprisesPrintHtml(sender);
        else
            BuildGoodsPrintHtml(sender);
    });
    // The stop flag is read before StopProgress is called, so the decision uses the state the
    // build ended in.
    const bool cancelled = ProgressStopFlag;
    StopProgress();
    if (cancelled)
        return;
    // Print and preview differ only in PrintOrPreviewHtml's bool; any other kind saves the page to
    // a file.
    switch (kind) {
    case 0: PrintOrPreviewHtml(this, ReportHtml, false, FilesKeptFromSaving()); break;
    case 1: PrintOrPreviewHtml(this, ReportHtml, true, FilesKeptFromSaving()); break;
    default: {
        bool notSaved = false;
        SaveHtmlToFile(this, ReportHtml, notSaved, FilesKeptFromSaving());
        break;
    }
    }
}

// Calls addRow once per chosen row with the query positioned on it. PrintChoice 1 uses the current
// row with no progress steps and no TPrintWalk. Choice 0 visits the grid's marked rows by
// bookmark, and any other choice walks the whole query from First. The multi-row walks are
// bracketed by a TPrintWalk and its Finish, and they stop after the row during which the progress
// stop flag was set.
void TfrmMain::WalkPrintRows(TDBGrid &grid, TZReadOnlyQuery &query, const std::function<void()> &addRow)
{
    if (PrintChoice == 1) {
        addRow();
        return;
    }
    // The progress text is rewritten only when ProgressStep returns true for that count.
    const auto counted = [](int number) {
        if (ProgressStep(number))
            SetProgressText(QStringLiteral("Обработано записей - ") + QString::number(number));
    };
    if (PrintChoice == 0) {
        const TBookmarkList &marks = grid.MarkedRows();
        // The bookmarks are copied into a list before the query starts moving, and the loop walks
        // that copy.
        QList<QByteArray> bookmarks;
        bookmarks.reserve(marks.MarkedCount());
        for (int i = 0; i < marks.MarkedCount(); ++i)
            bookmarks << marks.MarkedBookmarkAt(i);
        TPrintWalk walk(grid, query);
        int number = 0;
        for (const QByteArray &bookmark : std::as_const(bookmarks)) {
            query.GotoBookmark(bookmark);
            addRow();
            counted(++number);
            if (ProgressStopFlag)
                break;
        }
        walk.Finish();
        return;
    }
    TPrintWalk walk(grid, query);
    query.First();
    // Numbering starts at 1 so the progress counts rows done; Next comes after the stop check, so
    // a cancel leaves the query on the last row added.
    for (int number = 1; !query.Eof(); ++number) {
        addRow();
        counted(number);
        if (ProgressStopFlag)
            break;
        query.Next();
    }
    walk.Finish();
}

// Table head, one row per chosen record, then the closing tag. The lookups run on Query1, so
// Query4 keeps the position WalkPrintRows gave it. The row buffer is reused across rows.
void TfrmMain::BuildGoodsPrintHtml(QObject *)
{
    ReportHtml = kGoodsTableHead;
    QString row;
    WalkPrintRows(*DBGrid1, Query4, [this, &row] {
        BuildGoodRowHtml(Query1, IntOf(Query4, "cid"), IntOf(Query4, "fid"), IntOf(Query4, "adr_id"),
                         Query4.FieldByName(QStringLiteral("id")).AsLargeInt(), row);
        ReportHtml += row;
    });
    ReportHtml += QStringLiteral("</table>");
}

// Cards are simply concatenated. They use the table layout (compact false) and no history, so no
// words are highlighted, and the sections the dialog chose.
void TfrmMain::BuildEnterprisesPrintHtml(QObject *)
{
    ReportHtml.clear();
    QString card;
    WalkPrintRows(*DBGrid2, Query5, [this, &card] {
        BuildFirmCardHtml(Query1, IntOf(Query5, "cid"), IntOf(Query5, "fid"), IntOf(Query5, "adr_id"), false, nullptr,
                          PrintSections, card);
        ReportHtml += card;
    });
}
