/*
 * Drives the main catalogue window through its search results as a Qt GUI test under GoogleTest,
 * over a sample deployment set up by the base fixture. SetUp must run first because it creates the
 * window `w`. The window is a subclass of `TfrmMain` whose price and telephone openers only log
 * their arguments. The helpers type search text and click the find buttons, then read the goods
 * and organisation datasets, the two grids, the detail labels and the card viewer. Expected values
 * are rebuilt from the same builders and queries the window uses, or counted as pixels of grabbed
 * grid cells. Most tests run once per deployment parameter: false is named Local, true Network.
 */
#include "windows/main_catalogue.h"

#include "platform/dbctrls.h"
#include "platform/htmlview.h"
#include "services/pagerules.h"
#include "services/tools_viewer.h"
#include "services/vtbl.h"
#include "windows/price/firmcard.h"
#include "rununtil.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>

namespace {

// Records what a row asked to open instead of opening the windows.
class TRecordingMain : public TfrmMain
{
public:
    using TfrmMain::TfrmMain;
    // Each call appends one line of the form "kind cid fid adr_id goodId". Tests compare the whole
    // list, so both the order and any repeats count.
    QStringList opened;
    // Return or a double click on a row ends here rather than in a new window, which lets the test
    // see which row was opened.
    void OpenFirmPrice(int cid, int fid, int adr_id, qint64 goodId) override
    {
        opened << QStringLiteral("price %1 %2 %3 %4").arg(cid).arg(fid).arg(adr_id).arg(goodId);
    }
    void OpenFirmPhones(int cid, int fid, int adr_id, qint64 goodId) override
    {
        opened << QStringLiteral("phones %1 %2 %3 %4").arg(cid).arg(fid).arg(adr_id).arg(goodId);
    }
};

// The thresholds are loose so that antialiased text still counts. For example (200,40,40) passes,
// while (200,100,40) fails on its green.
bool IsRed(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
}
// Red must be low, green mid-range, and green within 30 of blue. For example (0,128,128) passes,
// while (0,128,0) fails because its green and blue differ by 128.
bool IsTeal(QRgb c)
{
    return qRed(c) < 60 && qGreen(c) > 90 && qGreen(c) < 170 && qAbs(qGreen(c) - qBlue(c)) < 30;
}

// Both edges are inclusive because QRect::bottom() and right() are the last pixel inside the rect.
// Cell() clips its rects to the viewport, so they stay inside a grabbed viewport image.
int Count(const QImage &image, const QRect &rect, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

class MainResults : public TSampleDeployment
{
protected:
    // When the base fixture skips the deployment, no window is created, and the test body does not
    // run.
    void SetUp() override
    {
        TSampleDeployment::SetUp();
        if (IsSkipped())
            return;
        w = std::make_unique<TRecordingMain>(AppDir());
        // `shown` comes from the base fixture. If constructing the window added any entries, the
        // assertion fails and prints them joined with '|'.
        ASSERT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        // A fixed size makes the cell geometry, the design column widths and the stretching in the
        // resize test reproducible.
        w->resize(1100, 750);
        w->show();
        // Clicks and grabs only work on painted widgets, so the test waits until the window is
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The window is destroyed first, while the base fixture's deployment still exists. The
        // document hook is then cleared so that a test's lambda, which captures its locals, is not
        // left installed.
        w.reset();
        SetOpenDocumentHook({});
        TSampleDeployment::TearDown();
    }
    // An empty organisation text clears any filter left from an earlier search. processEvents lets
    // queued updates run before the test reads the labels and grids.
    void FindGoods(const QString &name, const QString &enpr = QString())
    {
        Get<QComboBox>(*w, "cbFindGoodName")->setEditText(name);
        Get<QComboBox>(*w, "cbFindGoodEnprName")->setEditText(enpr);
        Click(Get<QPushButton>(*w, "btnFindGood"));
        QCoreApplication::processEvents();
    }
    void FindEnpr(const QString &name)
    {
        // Selecting the tree root first makes the organisation search cover every city, whatever
        // node an earlier step selected.
        Select(*w, EnprRoot(*w));
        Get<QComboBox>(*w, "cbFindEnprName")->setEditText(name);
        Click(Get<QPushButton>(*w, "btnFindEnpr"));
        QCoreApplication::processEvents();
    }
    // Reads a field of the dataset's current record, so callers must position the record first.
    QString F(TDataSet &q, const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); }
    int I(TDataSet &q, const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsInteger(); }
    // The card the builder gives for the current organisation, as text.
    QString ExpectedCard()
    {
        // The card is built by the same builder the window uses, with the window's connection and
        // history and the current organisation row's keys. Passing it through QTextDocument
        // reduces it to plain text, which compares directly with the viewer's toPlainText().
        TZReadOnlyQuery q(&Peer(*w).ZConnection1());
        QString html;
        BuildFirmCardHtml(q, I(EnprRows(*w), "cid"), I(EnprRows(*w), "fid"), I(EnprRows(*w), "adr_id"), true,
                          &Peer(*w).History(), TCardSections::All(), html);
        QTextDocument doc;
        doc.setHtml(html);
        return doc.toPlainText();
    }
    QString Card() { return Get<QTextBrowser>(*w, "HTMLViewer1")->toPlainText(); }
    // Only the viewport is grabbed, so CellRect coordinates index the image directly.
    QImage Grab(TCustomDBGrid *grid) { return grid->viewport()->grab().toImage(); }
    // The cell of a data row (0 = first shown) and column.
    QRect Cell(TCustomDBGrid *grid, int row, int col)
    {
        // TitleOffset skips the title rows, so row 0 is the first data row shown. DataToGridColumn
        // maps a data column index past the indicator column. The intersection clips cells that
        // are only partly visible.
        return grid->CellRect(grid->DataToGridColumn(col), grid->TitleOffset() + row)
            .intersected(grid->viewport()->rect());
    }

    std::unique_ptr<TRecordingMain> w;
};

} // namespace

// Checks the design state of both result grids and the card viewer before any search runs.
TEST_P(MainResults, GridsHaveTheirColumnsAndOptions)
{
    struct TCol {
        QString field, title;
        int width;
        TAlignment alignment;
    };
    // Each grid is listed with its expected columns: field, title, design width and text
    // alignment.
    const QList<QPair<TCustomDBGrid *, QList<TCol>>> grids = {
        {Get<TDBGrid>(*w, "DBGrid1"),
         {{QStringLiteral("sname"), QStringLiteral("товар/услуга"), 261, taLeftJustify},
          {QStringLiteral("sprice"), QStringLiteral("цена"), 108, taRightJustify},
          {QStringLiteral("ssfn"), QStringLiteral("организация"), 170, taLeftJustify}}},
        {Get<TDBGrid>(*w, "DBGrid2"),
         {{QStringLiteral("ssfn"), QStringLiteral("организация"), 180, taLeftJustify},
          {QStringLiteral("sallinfo"), QStringLiteral("адрес"), 115, taLeftJustify}}}};
    for (const auto &[grid, cols] : grids) {
        EXPECT_TRUE(grid->ReadOnly());
        // The whole option set is compared, so an added or removed flag fails the test.
        EXPECT_EQ(grid->Options(), TDBGridOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
                                                  dgTabs | dgRowSelect | dgAlwaysShowSelection | dgConfirmDelete |
                                                  dgCancelOnExit | dgMultiSelect));
        ASSERT_EQ(grid->Columns().Count(), cols.size());
        for (int i = 0; i < cols.size(); ++i) {
            TColumn *c = grid->Columns()[i];
            EXPECT_EQ(c->FieldName(), cols[i].field);
            EXPECT_EQ(c->Title().Caption(), cols[i].title);
            EXPECT_EQ(c->Title().Alignment(), taCenter);
            // Nothing has been searched yet, so the widths are still the design ones. The resize
            // test shows that they stretch later.
            EXPECT_EQ(c->Width(), cols[i].width) << "design width while nothing is open";
            EXPECT_EQ(c->Alignment(), cols[i].alignment);
        }
    }
    EXPECT_EQ(Get<TDBGrid>(*w, "DBGrid1")->DataSource(), &Peer(*w).DataSource1());
    EXPECT_EQ(Get<TDBGrid>(*w, "DBGrid2")->DataSource(), &Peer(*w).DataSource2());
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodStar")->text(), QStringLiteral("*"));
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodNote")->text(),
              QStringLiteral("- при ссылке на \"Гранвель\" - скидки. Подробнее в карточке организации."));
    // The viewer follows no link itself. Links reach the window through anchorClicked, as the card
    // viewer test shows.
    EXPECT_FALSE(Get<QTextBrowser>(*w, "HTMLViewer1")->openLinks());
    EXPECT_FALSE(Get<QTextBrowser>(*w, "HTMLViewer1")->openExternalLinks());
}

// Checks that calculated fields are computed only for the rows the grid holds, and that their
// values match helpers called directly.
TEST_P(MainResults, GoodsRowsGetTheirCalculatedFieldsOnlyWhenShown)
{
    // Counting the handler around the window's own.
    int calculated = 0;
    // The window's own handler is kept and wrapped, so the fields are still calculated while the
    // calls are counted.
    const TDataSetNotifyEvent own = GoodRows(*w).OnCalcFields;
    GoodRows(*w).OnCalcFields = [&](TDataSet &d) {
        ++calculated;
        own(d);
    };
    FindGoods(QStringLiteral("а"));
    // With more than 200 records and fewer than 100 calculations, the dataset cannot have
    // calculated every record.
    ASSERT_GT(GoodRows(*w).RecordCount(), 200);
    EXPECT_LT(calculated, 100) << "only the rows the grid holds";

    // The query is passed to LoadPhonesText, which reads the telephones for each row's keys.
    TZReadOnlyQuery q(&Peer(*w).ZConnection1());
    for (int n = 0; n < 30 && !GoodRows(*w).Eof(); ++n, GoodRows(*w).Next()) {
        TDataSet &r = GoodRows(*w);
        // A discounted row ends in " *" and any other row in two spaces, so every price keeps the
        // same width. The chopped(2) check at the end relies on this.
        const QString mark = I(r, "discount") == 1 ? QStringLiteral(" *") : QStringLiteral("  ");
        EXPECT_EQ(F(r, "sprice"), FormatPrice(F(r, "cur"), r.FieldByName(QStringLiteral("price")).AsFloat()) + mark);
        // The shown name must be a single line. After whitespace is simplified it must still equal
        // the stored name.
        EXPECT_FALSE(F(r, "sname").contains(u'\n') || F(r, "sname").contains(u'\r'));
        EXPECT_EQ(F(r, "sname").simplified(), F(r, "name").simplified());
        EXPECT_EQ(F(r, "ssfn"), F(r, "sfn"));
        EXPECT_EQ(F(r, "wgroupname"), GetGroupName(I(r, "gid")));
        EXPECT_EQ(F(r, "wsupergroupname"), GetSuperGroupName(I(r, "gid")));
        // The phones field holds at most 255 characters, so the expected text is cut to match.
        EXPECT_EQ(F(r, "sphones"), LoadPhonesText(I(r, "cid"), I(r, "fid"), I(r, "adr_id"), q).left(255));
    }

    // The conversion shows rouble prices and recalculates the rows at once.
    GoodRows(*w).First();
    // The button and the menu item share one checked state. The prices switch at once to price_rub
    // formatted as roubles.
    Get<QToolButton>(*w, "btnDollar")->click();
    EXPECT_TRUE(w->findChild<QAction *>(QStringLiteral("mnuDollar"))->isChecked());
    for (int n = 0; n < 30 && !GoodRows(*w).Eof(); ++n, GoodRows(*w).Next()) {
        TDataSet &r = GoodRows(*w);
        EXPECT_EQ(F(r, "sprice"),
                  FormatPrice(QStringLiteral("rubl"), r.FieldByName(QStringLiteral("price_rub")).AsFloat()) +
                      (I(r, "discount") == 1 ? QStringLiteral(" *") : QStringLiteral("  ")));
    }
    // The menu item toggles the button back.
    w->findChild<QAction *>(QStringLiteral("mnuDollar"))->trigger();
    EXPECT_FALSE(Get<QToolButton>(*w, "btnDollar")->isChecked());
    GoodRows(*w).First();
    // chopped(2) drops the two-character discount mark, leaving the plain formatted price.
    EXPECT_EQ(F(GoodRows(*w), "sprice").chopped(2),
              FormatPrice(F(GoodRows(*w), "cur"), GoodRows(*w).FieldByName(QStringLiteral("price")).AsFloat()));
}

// Checks that address lines include the city only when the search covers all cities.
TEST_P(MainResults, AddressLinesShowTheCityOnlyForSearchesOverAllCities)
{
    TZReadOnlyQuery q(&Peer(*w).ZConnection1());
    FindGoods(QStringLiteral("а"));
    // A search from the tree root records no city (0) in the history. The label must then carry
    // the city.
    ASSERT_EQ(Peer(*w).History().GoodCid, 0);
    auto goodAddress = [&](bool withCity) {
        return LoadAddressText(q, I(GoodRows(*w), "cid"), I(GoodRows(*w), "fid"), I(GoodRows(*w), "adr_id"), withCity);
    };
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodPost")->text(), goodAddress(true));
    // The label follows the current row, not only the first row.
    GoodRows(*w).Next();
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodPost")->text(), goodAddress(true));
    EXPECT_TRUE(Get<QLabel>(*w, "lblGoodPost")->text().startsWith(QStringLiteral("г. ")));
    // The tooltip repeats the label, so a text cut off by the label's width can still be read
    // whole.
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodPost")->toolTip(), Get<QLabel>(*w, "lblGoodPost")->text());

    // Selecting city node 343 narrows the search to one city, so the city prefix is dropped.
    Select(*w, City(GoodRoot(*w), 343));
    FindGoods(QStringLiteral("а"));
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodPost")->text(), goodAddress(false));
    EXPECT_FALSE(Get<QLabel>(*w, "lblGoodPost")->text().startsWith(QStringLiteral("г. ")));
    // The detail labels follow the row.
    EXPECT_EQ(Get<TDBText>(*w, "DBText1")->text(), F(GoodRows(*w), "sname"));
    EXPECT_EQ(Get<TDBText>(*w, "DBText7")->text(), F(GoodRows(*w), "sphones"));
    EXPECT_EQ(Get<TDBText>(*w, "DBText6")->text(), F(GoodRows(*w), "wgroupname"));

    // A search that finds no rows leaves the address label empty.
    FindGoods(QStringLiteral("ъъъщщщ"));
    EXPECT_EQ(Get<QLabel>(*w, "lblGoodPost")->text(), QString());

    FindEnpr(QStringLiteral("а"));
    // The organisation address is built by FormatAddress with the city included and cut to 255
    // characters, as the field holds at most that many.
    EXPECT_EQ(F(EnprRows(*w), "sallinfo"),
              FormatAddress(F(EnprRows(*w), "city_name"), F(EnprRows(*w), "street_name"),
                            F(EnprRows(*w), "street_type"), F(EnprRows(*w), "house"), F(EnprRows(*w), "lit"),
                            F(EnprRows(*w), "office"), F(EnprRows(*w), "ext"), F(EnprRows(*w), "name_big"), true)
                  .left(255));
    EXPECT_EQ(Get<TDBText>(*w, "DBText4")->text(), F(EnprRows(*w), "sallinfo"));
    // Narrowed to city node 351, the organisation addresses also lose the city prefix.
    Select(*w, City(EnprRoot(*w), 351));
    Click(Get<QPushButton>(*w, "btnFindEnpr"));
    EXPECT_FALSE(F(EnprRows(*w), "sallinfo").startsWith(QStringLiteral("г. ")));
}

// Checks that the card follows the current organisation row, and that moving rows builds nothing
// while the card's panel is hidden.
TEST_P(MainResults, CardFollowsTheOrganisationRowWhileItsPanelIsShown)
{
    FindEnpr(QStringLiteral("а"));
    ASSERT_GT(EnprRows(*w).RecordCount(), 3);
    EXPECT_EQ(Card(), ExpectedCard());
    // A key press in the grid moves to the next record. RecNo counts from 1, so 2 is the second
    // record.
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid2"), Qt::Key_Down);
    EXPECT_EQ(EnprRows(*w).RecNo(), 2);
    EXPECT_EQ(Card(), ExpectedCard());

    // Hidden: moving builds nothing; shown again: the current row's card.
    Get<QToolButton>(*w, "btnFullRecv")->click();
    EXPECT_TRUE(Get<QWidget>(*w, "pnlAllInfo")->isHidden());
    EXPECT_FALSE(w->findChild<QAction *>(QStringLiteral("mnuFullRecv"))->isChecked());
    // This is the card shown when the panel was hidden. Moving rows must not change it.
    const QString kept = Card();
    // The rows come in random order: move on to one whose card differs.
    do
        EnprRows(*w).Next();
    while (!EnprRows(*w).Eof() && ExpectedCard() == kept);
    // Reaching the end without a different card means the check below would prove nothing, so the
    // test stops.
    ASSERT_NE(ExpectedCard(), kept) << "every organisation has the same card";
    const int row = EnprRows(*w).RecNo();
    const auto key = [&] {
        return QStringLiteral("%1/%2/%3")
            .arg(I(EnprRows(*w), "cid"))
            .arg(I(EnprRows(*w), "fid"))
            .arg(I(EnprRows(*w), "adr_id"));
    };
    const QString organisation = key();
    EXPECT_EQ(Card(), kept);
    // Showing the panel through the menu item rebuilds the card for the current row without moving
    // the dataset.
    w->findChild<QAction *>(QStringLiteral("mnuFullRecv"))->trigger();
    EXPECT_FALSE(Get<QWidget>(*w, "pnlAllInfo")->isHidden());
    EXPECT_TRUE(Get<QToolButton>(*w, "btnFullRecv")->isChecked());
    EXPECT_EQ(EnprRows(*w).RecNo(), row) << "the refresh keeps the row";
    EXPECT_EQ(key(), organisation) << "and the organisation on it";
    EXPECT_EQ(Card(), ExpectedCard());
}

// Checks that a title click sorts by that column, and that the history keeps each view's sort.
TEST_P(MainResults, TitleClickSortsByTheColumnAndTheHistoryKeepsIt)
{
    FindGoods(QStringLiteral("а"));
    // A click on the price title, with dollar and euro prices among the rows.
    const QRect title = Get<TDBGrid>(*w, "DBGrid1")->CellRect(Get<TDBGrid>(*w, "DBGrid1")->DataToGridColumn(1), 0);
    QTest::mouseClick(Get<TDBGrid>(*w, "DBGrid1")->viewport(), Qt::LeftButton, {}, title.center());
    EXPECT_EQ(Peer(*w).History().GoodSortCol, 1);
    // The ORDER BY text is compared exactly, including its doubled spaces. The dataset's SQL must
    // be the stored search SQL followed by this text.
    EXPECT_EQ(Peer(*w).History().GoodOrderBy, QStringLiteral(" order by  a.price_rub "));
    EXPECT_EQ(GoodRows(*w).SQL(), Peer(*w).History().GoodSql + Peer(*w).History().GoodOrderBy);
    // Starting from -1 lets the first price pass. Each following rouble price must be at least the
    // one before, for up to 200 rows.
    double last = -1;
    for (int n = 0; n < 200 && !GoodRows(*w).Eof(); ++n, GoodRows(*w).Next()) {
        const double rub = GoodRows(*w).FieldByName(QStringLiteral("price_rub")).AsFloat();
        EXPECT_GE(rub, last);
        last = rub;
    }

    // The sort column's title looks pressed: its top edge in the shadow colour.
    Get<TDBGrid>(*w, "DBGrid1")->viewport()->repaint();
    const QImage image = Grab(Get<TDBGrid>(*w, "DBGrid1"));
    // Samples the top pixel row of a title cell at its horizontal centre.
    const auto top = [&](int col) {
        return image.pixel(
            Get<TDBGrid>(*w, "DBGrid1")->CellRect(Get<TDBGrid>(*w, "DBGrid1")->DataToGridColumn(col), 0).center().x(),
            0);
    };
    // Only the sorted column's title shows the shadow colour on its top edge. The others keep the
    // highlight edge of a raised title.
    EXPECT_EQ(top(1), clBtnShadow().rgb());
    EXPECT_EQ(top(0), clBtnHighlight().rgb());
    EXPECT_EQ(top(2), clBtnHighlight().rgb());

    FindEnpr(QStringLiteral("а"));
    TDBGrid *grid2 = Get<TDBGrid>(*w, "DBGrid2");
    // Column 1 of the organisation grid sorts by order_post.
    QTest::mouseClick(grid2->viewport(), Qt::LeftButton, {}, grid2->CellRect(grid2->DataToGridColumn(1), 0).center());
    EXPECT_EQ(Peer(*w).History().EnprSortCol, 1);
    EXPECT_EQ(EnprRows(*w).SQL(), Peer(*w).History().EnprSql + QStringLiteral(" order by  a.order_post "));
    // Back to the goods view: its sort came along.
    Click(Get<QToolButton>(*w, "btnBack"));
    EXPECT_EQ(Peer(*w).History().GoodSortCol, 1);
    EXPECT_EQ(GoodRows(*w).SQL(), Peer(*w).History().GoodSql + QStringLiteral(" order by  a.price_rub "));
}

// Checks which rows open the price list and which open the telephones, by key and by mouse.
TEST_P(MainResults, RowsOpenThePriceListAndTheTelephones)
{
    // Empty grids: nothing opens.
    FindGoods(QStringLiteral("ъъъщщщ"));
    Get<TDBGrid>(*w, "DBGrid1")->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
        QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), key);
    QTest::mouseDClick(Get<TDBGrid>(*w, "DBGrid1")->viewport(), Qt::LeftButton, {},
                       Cell(Get<TDBGrid>(*w, "DBGrid1"), 0, 0).center());
    EXPECT_TRUE(w->opened.isEmpty());

    FindGoods(QStringLiteral("а"));
    // The expected log line uses the row's keys. Goods rows pass their id as goodId.
    const QString row = QStringLiteral("%1 %2 %3")
                            .arg(I(GoodRows(*w), "cid"))
                            .arg(I(GoodRows(*w), "fid"))
                            .arg(I(GoodRows(*w), "adr_id"));
    const QString id = F(GoodRows(*w), "id");
    // Return and the double click each open the price list, so it appears twice. Space adds a
    // telephones entry only in the network deployment.
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), Qt::Key_Return);
    QTest::mouseDClick(Get<TDBGrid>(*w, "DBGrid1")->viewport(), Qt::LeftButton, {},
                       Cell(Get<TDBGrid>(*w, "DBGrid1"), 0, 0).center());
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid1"), Qt::Key_Space);
    QStringList expected = {QStringLiteral("price ") + row + u' ' + id, QStringLiteral("price ") + row + u' ' + id};
    // Space is the network version's: it marks the row and lists its telephones.
    if (GetParam())
        expected << QStringLiteral("phones ") + row + u' ' + id;
    EXPECT_EQ(w->opened, expected);
    // On the network version, Space also marks the current row, so exactly one row is marked
    // there.
    EXPECT_EQ(Get<TDBGrid>(*w, "DBGrid1")->MarkedRows().MarkedCount(), GetParam() ? 1 : 0);

    w->opened.clear();
    FindEnpr(QStringLiteral("а"));
    // Organisation rows have no goods id, so goodId is 0.
    const QString enpr = QStringLiteral("%1 %2 %3 0")
                             .arg(I(EnprRows(*w), "cid"))
                             .arg(I(EnprRows(*w), "fid"))
                             .arg(I(EnprRows(*w), "adr_id"));
    Get<TDBGrid>(*w, "DBGrid2")->setFocus();
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid2"), Qt::Key_Return);
    QTest::keyClick(Get<TDBGrid>(*w, "DBGrid2"), Qt::Key_Space);
    expected = {QStringLiteral("price ") + enpr};
    if (GetParam())
        expected << QStringLiteral("phones ") + enpr;
    EXPECT_EQ(w->opened, expected);
    EXPECT_EQ(Get<TDBGrid>(*w, "DBGrid2")->MarkedRows().MarkedCount(), GetParam() ? 1 : 0);
}

// Checks that typed words in names and discount stars in prices are drawn in red, and that the
// stars appear only for discounted rows.
TEST_P(MainResults, TypedWordsAndDiscountMarksAreRed)
{
    // The search runs with the discount box checked so that the rows carry discount marks. The box
    // is then cleared so later searches do not inherit it.
    Get<QCheckBox>(*w, "edFindGoodDiscount")->setChecked(true);
    FindGoods(QStringLiteral("а"));
    Get<QCheckBox>(*w, "edFindGoodDiscount")->setChecked(false);
    ASSERT_GT(GoodRows(*w).RecordCount(), 2);
    // Short names first, so that the word is inside the cell whatever the
    // random order would have put there.
    GoodRows(*w).Close();
    // The result is reopened ordered by name length, then id, so short names come first and the
    // typed word fits inside the visible cell.
    GoodRows(*w).SetSQL(Peer(*w).History().GoodSql + QStringLiteral(" order by length(a.name), a.id"));
    GoodRows(*w).Open();
    QCoreApplication::processEvents();
    QImage image = Grab(Get<TDBGrid>(*w, "DBGrid1"));
    // Rows 1 and 2 (not the selected first one): the word in the name and
    // the star of the price in red.
    for (int row : {1, 2}) {
        EXPECT_GT(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid1"), row, 0), IsRed), 0) << row;
        EXPECT_GT(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid1"), row, 1), IsRed), 0) << row;
    }

    // A view not typed by the user (as from the tree): no words, the stars
    // still red.
    Peer(*w).History().ByUser = false;
    Get<TDBGrid>(*w, "DBGrid1")->viewport()->repaint();
    image = Grab(Get<TDBGrid>(*w, "DBGrid1"));
    for (int row : {1, 2}) {
        EXPECT_EQ(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid1"), row, 0), IsRed), 0) << row;
        EXPECT_GT(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid1"), row, 1), IsRed), 0) << row;
    }

    // Without a discount the price column shows no red.
    Peer(*w).History().ByUser = true;
    FindGoods(QStringLiteral("а"));
    image = Grab(Get<TDBGrid>(*w, "DBGrid1"));
    // The grid's active record is moved to each row in turn so that the discount read for it
    // matches the drawn row. The original active record is restored afterwards, leaving the grid's
    // current row unchanged.
    const int current = Get<TDBGrid>(*w, "DBGrid1")->DataLink().ActiveRecord();
    for (int row = 1; row < Get<TDBGrid>(*w, "DBGrid1")->DataLink().RecordCount(); ++row) {
        Get<TDBGrid>(*w, "DBGrid1")->DataLink().SetActiveRecord(row);
        // Red appears in the price cell exactly when that row's discount is 1.
        EXPECT_EQ(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid1"), row, 1), IsRed) > 0, I(GoodRows(*w), "discount") == 1)
            << row;
    }
    Get<TDBGrid>(*w, "DBGrid1")->DataLink().SetActiveRecord(current);
}

// Checks that organisations with org 1 are drawn in teal on the network version, and that nothing
// is teal on the local one.
TEST_P(MainResults, OrganisationColoursOnTheNetworkVersion)
{
    FindEnpr(QStringLiteral("а"));
    if (GetParam()) {
        // The teal organisations first.
        EnprRows(*w).Close();
        // Ordering by org=1 descending puts the organisations with org 1 first, so they fill the
        // visible rows.
        EnprRows(*w).SetSQL(Peer(*w).History().EnprSql + QStringLiteral(" order by org=1 desc, a.sfn"));
        EnprRows(*w).Open();
        QCoreApplication::processEvents();
    }
    const QImage image = Grab(Get<TDBGrid>(*w, "DBGrid2"));
    int coloured = 0;
    const int current = Get<TDBGrid>(*w, "DBGrid2")->DataLink().ActiveRecord();
    for (int row = 1; row < Get<TDBGrid>(*w, "DBGrid2")->DataLink().RecordCount(); ++row) {
        Get<TDBGrid>(*w, "DBGrid2")->DataLink().SetActiveRecord(row);
        // On the local deployment the org field is not read and counts as 0, so no row may be
        // teal.
        const int org = GetParam() ? I(EnprRows(*w), "org") : 0;
        coloured += org == 1;
        // The address column holds no typed word: its text keeps the row's colour.
        EXPECT_EQ(Count(image, Cell(Get<TDBGrid>(*w, "DBGrid2"), row, 1), IsTeal) > 0, org == 1) << row;
    }
    Get<TDBGrid>(*w, "DBGrid2")->DataLink().SetActiveRecord(current);
    // At least one coloured row is required on the network version and none on the local one. This
    // keeps the per-row check from passing trivially.
    EXPECT_EQ(coloured > 0, GetParam());
}

// Checks that marked rows stay readable: text in highlight colours, and red discount stars on a
// light ground.
TEST_P(MainResults, MarkedRowsKeepTheHighlightReadable)
{
    // Rows 1 and 2 marked with Ctrl+click; row 1 is marked but not current.
    const auto mark = [&](TDBGrid *grid) {
        for (int row : {1, 2})
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, Cell(grid, row, 0).center());
        ASSERT_EQ(grid->MarkedRows().MarkedCount(), 2);
        grid->viewport()->repaint();
    };
    // A pixel counts as highlight text only if it matches the highlight text colour exactly.
    const auto isHighlightText = [](QRgb c) { return QColor(c) == clHighlightText(); };

    FindEnpr(QStringLiteral("а"));
    TDBGrid *grid2 = Get<TDBGrid>(*w, "DBGrid2");
    TZReadOnlyQuery &firms = EnprRows(*w);
    if (GetParam()) {
        firms.Close();
        firms.SetSQL(Peer(*w).History().EnprSql + QStringLiteral(" order by org=1 desc, a.sfn"));
        firms.Open();
        QCoreApplication::processEvents();
        // Row 1 must be an organisation with org 1 so that its teal would show if it leaked into
        // the marked row. The dataset then returns to the first row, so row 0 stays current.
        firms.MoveBy(1);
        ASSERT_EQ(I(firms, "org"), 1) << "a teal organisation in row 1";
        firms.First();
    }
    mark(grid2);
    // Saves a screenshot named after the deployment, for looking at by eye.
    SaveShot(w.get(), GetParam() ? QStringLiteral("marked-firms-network") : QStringLiteral("marked-firms-local"));
    QImage image = Grab(grid2);
    // The address column holds no typed word: the marked row's text is the
    // highlight's, never teal.
    EXPECT_EQ(Count(image, Cell(grid2, 1, 1), IsTeal), 0);
    EXPECT_GT(Count(image, Cell(grid2, 1, 1), isHighlightText), 0);

    // Goods with discounts: the red star of a marked row stands on a light
    // ground, not on the highlight's colour.
    Get<QCheckBox>(*w, "edFindGoodDiscount")->setChecked(true);
    FindGoods(QStringLiteral("а"));
    Get<QCheckBox>(*w, "edFindGoodDiscount")->setChecked(false);
    TDBGrid *grid1 = Get<TDBGrid>(*w, "DBGrid1");
    ASSERT_GT(GoodRows(*w).RecordCount(), 2);
    mark(grid1);
    SaveShot(w.get(), GetParam() ? QStringLiteral("marked-goods-network") : QStringLiteral("marked-goods-local"));
    image = Grab(grid1);
    for (int row : {1, 2}) {
        const QRect cell = Cell(grid1, row, 1);
        int red = 0;
        int onLight = 0;
        // Only the cell's interior is scanned, so the 3x3 neighbourhood of each pixel stays inside
        // the cell.
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            for (int x = cell.left() + 1; x < cell.right(); ++x) {
                if (!IsRed(image.pixel(x, y)))
                    continue;
                ++red;
                bool light = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        light = light || qGray(image.pixel(x + dx, y + dy)) > 200;
                onLight += light;
            }
        EXPECT_GT(red, 0) << row;
        // More than half of the red pixels must border light ground. For example, 40 red pixels
        // with 25 on light give 50 > 40, which passes.
        EXPECT_GT(onLight * 2, red) << row << ": most of the star borders a light ground";
        // The rest of the cell must still show the highlight colour, so the row is visibly marked.
        EXPECT_GT(Count(image, cell, [](QRgb c) { return QColor(c) == clHighlight(); }), 0) << row << " is highlighted";
    }
}

// Checks that the label's hint is switched on by a mouse move and always shows the current row's
// whole name.
TEST_P(MainResults, DetailLabelHintsShowTheWholeValue)
{
    FindGoods(QStringLiteral("а"));
    TDBText *label = Get<TDBText>(*w, "DBText1");
    EXPECT_FALSE(label->ShowHint());
    // A synthetic mouse move at (4,4) is sent straight to the label. This is what turns the hint
    // on and refreshes its text.
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), label->mapToGlobal(QPointF(4, 4)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    EXPECT_TRUE(label->ShowHint());
    EXPECT_EQ(label->toolTip(), F(GoodRows(*w), "sname"));
    // After the row moves, the same event updates the tooltip to the new row's name.
    GoodRows(*w).Next();
    QCoreApplication::sendEvent(label, &move);
    EXPECT_EQ(label->toolTip(), F(GoodRows(*w), "sname"));
}

// Checks that widening the window keeps the price column's width and stretches the other two in
// their design ratio.
TEST_P(MainResults, ResizingKeepsTheStretchingColumnsInProportion)
{
    FindGoods(QStringLiteral("а"));
    w->resize(1300, 750);
    QCoreApplication::processEvents();
    const TDBGridColumns &c = Get<TDBGrid>(*w, "DBGrid1")->Columns();
    EXPECT_EQ(c[1]->Width(), 108);
    // The design widths are 261 and 170, a ratio of about 1.535, which must hold within 0.02.
    EXPECT_NEAR(double(c[0]->Width()) / c[2]->Width(), 261.0 / 170.0, 0.02);
    EXPECT_GT(c[0]->Width(), 261);
}

// A firm whose name is one word of a million letters: the card beside the
// grid shows its beginning at once instead of laying the word out whole.
TEST_P(MainResults, AHugeFirmNameFillsTheCardAtOnce)
{
    // The firm is inserted into the local database through Exec, so the network deployment is
    // skipped.
    if (GetParam())
        GTEST_SKIP() << "the firm is added to the local catalogue's copy";
    // The name is one word of 1,000,013 characters, which gives the layout no place to break the
    // line.
    const QString name = QStringLiteral("Длинноимённая") + QString(1000000, u'Ж');
    Exec(QStringLiteral("insert into address values (343,990001,1,'") + name +
         QStringLiteral("',1,26,'5','','','','Тест 0005','x')"));
    Exec(QStringLiteral("insert into firm values (343,990001,0,'2026-01-10 00:00:00','2026-02-01 00:00:00',0)"));
    Select(*w, City(EnprRoot(*w), 343));
    Get<QComboBox>(*w, "cbFindEnprName")->setEditText(QStringLiteral("Длинноимённая"));
    auto *view = Get<QTextBrowser>(*w, "HTMLViewer1");
    QElapsedTimer timer;
    timer.start();
    Click(Get<QPushButton>(*w, "btnFindEnpr"));
    // Asking for the document size forces the card to be laid out, so that time is included in the
    // measurement.
    view->document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();
    ASSERT_EQ(EnprRows(*w).RecordCount(), 1);
    // Generous for a loaded machine; laying out the whole name takes far longer.
    EXPECT_LT(timer.elapsed(), 5000) << "the search, the grid and the card";
    // The card must contain the first kMaxShownText characters of the name. Staying under 10,000
    // characters shows that the rest was left out.
    EXPECT_TRUE(Card().contains(name.left(kMaxShownText))) << Card().left(100).toStdString();
    EXPECT_LT(Card().size(), 10000);
}

// The card's labels each stand whole on one line, at the smallest window and
// at a large one.
TEST_P(MainResults, CardLabelsStandWholeOnOneLineAtEverySize)
{
    // These are the bold label texts the card uses. Only fragments equal to one of them are
    // checked.
    const QStringList kLabels = {QStringLiteral("Вид деятельности"),
                                 QStringLiteral("Скидки, распродажи"),
                                 QStringLiteral("Телефоны"),
                                 QStringLiteral("Персонал"),
                                 QStringLiteral("Адрес"),
                                 QStringLiteral("Виртуальные адреса"),
                                 QStringLiteral("Равноправные подразделения"),
                                 QStringLiteral("Время работы"),
                                 QStringLiteral("Дата измен. информации"),
                                 QStringLiteral("Дата измен. прайс-листа")};
    FindEnpr(QStringLiteral("а"));
    ASSERT_GT(EnprRows(*w).RecordCount(), 0);
    auto *view = Get<QTextBrowser>(*w, "HTMLViewer1");
    // The test runs at the window's minimum size and at 1600x1000.
    for (const QSize size : {w->minimumSize(), QSize(1600, 1000)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        w->resize(size);
        // RunUntil waits until the resize has actually been applied.
        ASSERT_TRUE(testbus::RunUntil([&] { return w->size() == size; }));
        // The labels found whole on one line, and those broken, once the
        // card has been laid out at the viewer's width.
        QStringList whole, broken;
        const auto look = [&] {
            whole.clear();
            broken.clear();
            QTextDocument *doc = view->document();
            // If the document's text width still differs from the viewport by more than a pixel,
            // the card has not been relaid out yet, so the lambda returns false and RunUntil tries
            // again.
            if (qAbs(doc->textWidth() - view->viewport()->width()) > 1)
                return false; // not resized yet
            for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                // The result is discarded. The call is there so that block.layout() has lines to
                // query.
                doc->documentLayout()->blockBoundingRect(block); // lays it out
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment f = it.fragment();
                    if (f.charFormat().fontWeight() < QFont::Bold || !kLabels.contains(f.text()))
                        continue;
                    const int start = f.position() - block.position();
                    const QTextLine line = block.layout()->lineForTextPosition(start);
                    // A label stands whole if its last character lies within the line holding its
                    // first. For example, a label starting at 0 with length 7 passes if that line
                    // ends at 7 or later.
                    const bool one = line.isValid() && start + f.length() <= line.textStart() + line.textLength();
                    (one ? whole : broken) << f.text();
                }
            }
            // RunUntil keeps retrying until at least three labels stand whole and none is broken.
            // Its result is ignored because the expectations below report either outcome.
            return whole.size() >= 3 && broken.isEmpty();
        };
        testbus::RunUntil(look);
        EXPECT_GE(whole.size(), 3) << whole.join(u'|').toStdString();
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u'|').toStdString();
        // When the environment variable is set, a screenshot of the window at this width is saved.
        if (qEnvironmentVariableIsSet("TREVIN_SHOT"))
            w->grab().save(QStringLiteral("/tmp/card_%1.png").arg(size.width()));
    }
}

// Each test runs twice: false is named Local and true is named Network.
INSTANTIATE_TEST_SUITE_P(Deployments, MainResults, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Network" : "Local"; });

// --- view switches and the card viewer: deployment-independent -------------------

class MainView : public MainResults
{};

// Checks that each view switch keeps its tool button and its menu item in the same checked state.
TEST_P(MainView, SwitchesKeepMenuAndButtonInStep)
{
    QAction *menu = w->findChild<QAction *>(QStringLiteral("mnuToolBar"));
    auto *bar = Get<QToolBar>(*w, "ToolBar1");
    for (QToolButton *b : {Get<QToolButton>(*w, "btnToolBar"), Get<QToolButton>(*w, "btnStatusBar"),
                           Get<QToolButton>(*w, "btnRichStr"), Get<QToolButton>(*w, "btnFullRecv")})
        EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_FALSE(Get<QToolButton>(*w, "btnDollar")->isChecked());
    EXPECT_EQ(Get<QToolButton>(*w, "btnDollar")->toolTip(), QStringLiteral("Конвертация валюты"));

    Get<QToolButton>(*w, "btnToolBar")->click();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(menu->isChecked());
    menu->trigger();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(Get<QToolButton>(*w, "btnToolBar")->isChecked());

    Get<QToolButton>(*w, "btnStatusBar")->click();
    EXPECT_TRUE(Get<QWidget>(*w, "StatusBar1")->isHidden());
    EXPECT_FALSE(w->findChild<QAction *>(QStringLiteral("mnuStatusBar"))->isChecked());
    w->findChild<QAction *>(QStringLiteral("mnuStatusBar"))->trigger();
    EXPECT_FALSE(Get<QWidget>(*w, "StatusBar1")->isHidden());
    EXPECT_TRUE(Get<QToolButton>(*w, "btnStatusBar")->isChecked());

    // The detail lines belong to a result: off with the sub-list.
    EXPECT_FALSE(Get<QToolButton>(*w, "btnRichStr")->isEnabled());
    Get<QComboBox>(*w, "cbFindGoodName")->setEditText(QStringLiteral("а"));
    Click(Get<QPushButton>(*w, "btnFindGood"));
    // The menu item hides both detail panels, and the button follows. Clicking the button shows
    // the goods panel again.
    w->findChild<QAction *>(QStringLiteral("mnuRichStr"))->trigger();
    EXPECT_TRUE(Get<QWidget>(*w, "pnlGoodRichStr")->isHidden());
    EXPECT_TRUE(Get<QWidget>(*w, "pnlEnprRichStr")->isHidden());
    EXPECT_FALSE(Get<QToolButton>(*w, "btnRichStr")->isChecked());
    Get<QToolButton>(*w, "btnRichStr")->click();
    EXPECT_FALSE(Get<QWidget>(*w, "pnlGoodRichStr")->isHidden());
    EXPECT_TRUE(w->findChild<QAction *>(QStringLiteral("mnuRichStr"))->isChecked());
}

// Checks that the card viewer's popup menu, copy shortcuts and select-all work, and that links are
// handed on to the right handler.
TEST_P(MainView, CardViewerSelectsCopiesAndHandsLinksOn)
{
    QList<QUrl> opened;
    // The hook records each URL handed to it instead of opening it.
    SetOpenDocumentHook([&](const QUrl &url) { opened << url; });
    FindEnpr(QStringLiteral("а"));
    // The menu opens where the user right-clicks the card.
    const auto popup = [&] {
        QWidget *viewport = Get<QTextBrowser>(*w, "HTMLViewer1")->viewport();
        // A right-click at (5,5) of the viewport opens the menu. The menu is hidden again so the
        // next step starts closed.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(viewport, &event);
        QMenu *menu = Get<QMenu>(*w, "PopupMenu1");
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    };
    popup();
    // With nothing selected, copying is disabled.
    EXPECT_FALSE(Get<QAction>(*w, "mnuCopyToClipboard")->isEnabled());
    Get<QAction>(*w, "N6")->trigger();
    popup();
    EXPECT_TRUE(Get<QAction>(*w, "mnuCopyToClipboard")->isEnabled());
    QGuiApplication::clipboard()->clear();
    Get<QAction>(*w, "mnuCopyToClipboard")->trigger();
    // The clipboard must receive the card's whole plain text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Card());

    // Ctrl+Shift+C copies like Ctrl+C.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Get<QTextBrowser>(*w, "HTMLViewer1"), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Card());

    // Ctrl+A from the keyboard selects everything as well.
    Get<QTextBrowser>(*w, "HTMLViewer1")->moveCursor(QTextCursor::Start);
    QTest::keyClick(Get<QTextBrowser>(*w, "HTMLViewer1"), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Get<QTextBrowser>(*w, "HTMLViewer1")->textCursor().selection().toPlainText(), Card());

    // Web and mail links go to the document hook. The branch link reaches no hook; it opens the
    // firm with keys 343/5/2 through OpenFirmPrice, with goodId 0.
    emit Get<QTextBrowser>(*w, "HTMLViewer1")->anchorClicked(QUrl(QStringLiteral("http://www.example.ru")));
    emit Get<QTextBrowser>(*w, "HTMLViewer1")->anchorClicked(QUrl(QStringLiteral("mailto:info@example.ru")));
    emit Get<QTextBrowser>(*w, "HTMLViewer1")->anchorClicked(QUrl(QStringLiteral("filial_343_5_2")));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://www.example.ru")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("mailto:info@example.ru")));
    EXPECT_EQ(w->opened, QStringList{QStringLiteral("price 343 5 2 0")}) << "a branch link opens its firm window";
}

// These tests do not depend on the deployment, so they run only with false.
INSTANTIATE_TEST_SUITE_P(Local, MainView, ::testing::Values(false));
