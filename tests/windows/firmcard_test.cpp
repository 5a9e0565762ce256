// The organisation card on a small hand-made catalogue (every case of the
// card, both deployments) and on the generated sample catalogue (golden
// files, both layouts, both deployments).
#include "windows/price/firmcard.h"

#include "data/connection.h"
#include "data/dberror.h"
#include "data/query.h"
#include "services/globals.h"
#include "services/scratchdb.h"
#include "services/sqlite_func.h"
#include "services/tools_format.h"
#include "services/tools_viewer.h"
#include "testenv.h"
#include "windows/main/historyrec.h"
#include "windows/main/main.h"
#include "windows/price/cardtelephony.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <memory>

namespace {

// The telephony program as the card sees it: a known window, the transfer
// cities, and the answer it gives during the question.
class TFakeTelephony : public TCardTelephony
{
public:
    // Only a value above zero counts as a running telephony window. The default -1 lets
    // QueryCanTransfer count the question but never broadcast it, and the all-switches-off test
    // relies on that.
    qintptr PhoneWnd = -1;
    // City ids are held as decimal text and compared with QString::number(cid), so "343" matches
    // cid 343 and nothing else.
    QStringList TransferCities;
    // The answer is taken only when a question is broadcast; otherwise CanTransfer reports false
    // whatever this holds.
    bool Answer = false;
    int Questions = 0;  // calls of the query step
    int Broadcasts = 0; // questions that reached the telephony program
    // Runs first in each QueryCanTransfer call, while the card is still being built. The
    // wait-cursor test uses it to sample the connection's SQLHourGlass at that moment.
    std::function<void()> OnQuestion;

    // The stored answer is reset to false before anything else, so a true from an earlier card
    // never carries over. Example with a transferring fake and cid 351: Questions goes up by one,
    // Broadcasts stays, CanTransfer is false because 351 is not in the list.
    void QueryCanTransfer(int cid) override
    {
        ++Questions;
        if (OnQuestion)
            OnQuestion();
        m_canTransfer = false;
        if (PhoneWnd > 0 && IsTransferCity(cid)) {
            ++Broadcasts;
            m_canTransfer = Answer;
        }
    }
    // Reports what the latest QueryCanTransfer call stored; before any call it is false.
    bool CanTransfer() const override { return m_canTransfer; }
    bool IsTransferCity(int cid) const override { return TransferCities.contains(QString::number(cid)); }
    // Transfers and link clicks do nothing here: the tests judge only the HTML and the counters.
    void TransferCall(const QString &) override {}
    void CardLinkClicked(const QUrl &) override {}

private:
    // Written only by QueryCanTransfer; it is false both at the start and after any question that
    // was not broadcast.
    bool m_canTransfer = false;
};

// The telephony program running and willing to transfer numbers of 343.
class TTransferringTelephony : public TFakeTelephony
{
public:
    // Any positive window value will do. With 343 as the only transfer city and Answer true, a
    // card of a 343 firm gets transfer links unless a test sets Answer back to false.
    TTransferringTelephony()
    {
        PhoneWnd = 42;
        TransferCities = {QStringLiteral("343")};
        Answer = true;
    }
};

// Installs the provider for one scope and clears it on exit, so no later test sees a pointer to a
// destroyed fake. Declare it after the telephony object: it is then destroyed first, and the
// pointer is cleared before the object dies.
class TTelephonyGuard
{
public:
    // The guard does not own the provider; the caller's object must outlive it.
    explicit TTelephonyGuard(TCardTelephony *t) { SetCardTelephony(t); }
    ~TTelephonyGuard() { SetCardTelephony(nullptr); }
};

// Russian dates, a fixed today for the local dialect.
class TCardEnvironment
{
public:
    // m_locale captures the current default locale before the constructor body replaces it, so the
    // destructor can put it back.
    TCardEnvironment() : m_locale(QLocale())
    {
        // The card's dates are Russian whatever the user's locale.
        QLocale::setDefault(QLocale::c());
        // A fixed today makes the discount windows stable. Against 9 December 2026 the discount
        // that ended in 2005 and the one that starts in 2099 drop out of the expected cards. The
        // golden pick query compares against the same date.
        SetTodayHook([] { return QDate(2026, 12, 9); });
    }
    ~TCardEnvironment()
    {
        // The hook is cleared and the locale restored, the reverse of the constructor's order, so
        // the next test starts from the user's settings.
        SetTodayHook({});
        QLocale::setDefault(m_locale);
    }

private:
    // The default locale in force when the environment was created.
    QLocale m_locale;
};

// Turns the out-parameter API into a return value. No history means no view, and every section is
// on unless a test passes its own switches.
QString Card(TZReadOnlyQuery &q, int cid, int fid, int adr, bool compact, const THistoryRec *history = nullptr,
             const TCardSections &sections = TCardSections::All())
{
    QString html;
    // The out string starts empty here. The failure tests call BuildFirmCardHtml directly so they
    // can check that a pre-filled string survives.
    BuildFirmCardHtml(q, cid, fid, adr, compact, history, sections, html);
    return html;
}

// Both layouts open with this outer table. Table cards then add kTableStart and end with
// kTableClose; compact cards end with kCompactClose.
const QString kOpen = QStringLiteral("<table border=0 width=\"100%\"><tr><td>");
const QString kTableStart = QStringLiteral("<center><table border=0 CELLPADDING=1 CELLSPACING=1 width=\"100%\">");
const QString kCompactClose = QStringLiteral("</td></tr></table>");
// Closes the inner centred table and the outer frame together, matching kOpen followed by
// kTableStart.
const QString kTableClose = QStringLiteral("</table></center></td></tr></table>");

QString Heading(const QString &name)
{
    // The organisation name in the heading; a typed view may put Red markup inside it.
    return QStringLiteral("<p align=center><font size=\"+1\"><b>") + name + QStringLiteral("</b></font></p>");
}

QString Row(const QString &caption, const QString &body)
{
    // One table-layout row: the caption in bold in the first cell, the section text unchanged in
    // the second.
    return QStringLiteral("<tr><td valign=top><b>") + caption + QStringLiteral("</b></td><td valign=top>") + body +
           QStringLiteral("</td></tr>");
}

QString Red(const QString &text)
{
    // The same markup marks the highlighted typed words and the whole discount text on the
    // network.
    return QStringLiteral("<font color=red>") + text + QStringLiteral("</font>");
}

// ---------------------------------------------------------------------------
// The hand-made catalogue. Firm 343/1 has two addresses and a row in every
// table; 343/2 shows the working-time forms and has no goods; 343/3 lies on
// a street without a type row and has no firm row; 351/1 is in a city whose
// numbers are not transferred and has no dates.

const QStringList &ScratchTables()
{
    // The same statements run on SQLite and on MySQL in SetUp, so each one keeps to types and
    // syntax both accept. The column names are the ones the card's queries read.
    static const QStringList t = {
        QStringLiteral("create table city (cid integer, name varchar(20))"),
        QStringLiteral("create table street_type (id integer, name_small varchar(255))"),
        QStringLiteral("create table street_name (cid integer, id integer, name varchar(255), strt_id integer)"),
        QStringLiteral("create table address (cid integer, fid integer, adr_id integer, sfn varchar(255), "
                       "cr_id integer, strn_id integer, house varchar(10), lit varchar(10), office varchar(10), "
                       "ext varchar(100), order_post varchar(255), allinfo varchar(255))"),
        QStringLiteral("create table firm (cid integer, fid integer, org integer, update_firm datetime, "
                       "update_price datetime)"),
        QStringLiteral("create table good (cid integer, fid integer, adr_id integer, id integer, name varchar(255), "
                       "price double, cur varchar(10))"),
        QStringLiteral("create table phone (cid integer, fid integer, adr_id integer, allinfo varchar(255), "
                       "code varchar(10), phone varchar(20), prior integer)"),
        QStringLiteral("create table people (cid integer, fid integer, adr_id integer, name varchar(255), "
                       "post varchar(255), visible varchar(1), prior integer)"),
        QStringLiteral("create table attr (cid integer, fid integer, adr_id integer, attr varchar(255))"),
        QStringLiteral("create table discount (cid integer, fid integer, adr_id integer, tp varchar(1), "
                       "name varchar(255), start_date date, end_date date)"),
        QStringLiteral("create table transport (cid integer, fid integer, adr_id integer, name varchar(255), "
                       "prior integer)"),
        QStringLiteral("create table web (cid integer, fid integer, adr_id integer, tp varchar(1), "
                       "name varchar(255), who varchar(255), visible varchar(1), prior integer)"),
        QStringLiteral("create table wt (cid integer, fid integer, adr_id integer, AllDays varchar(1), "
                       "AllTimes varchar(1), NoBreaks varchar(1), days varchar(7), sw time, ew time, sb time, "
                       "eb time, who varchar(255))"),
    };
    // Built once and shared by every test in the process.
    return t;
}

const QStringList &ScratchRows()
{
    // adr_id 0 marks firm-wide rows, which show on every address's card of that firm. Rows meant
    // to stay hidden include the invisible person and the invisible e-mail, the phone with no
    // text, and the web row with no name. Street 3 points at type 99, which has no row.
    static const QStringList r = {
        QStringLiteral("insert into city values (343,'Екатеринбург'), (351,'Челябинск')"),
        QStringLiteral("insert into street_type values (1,'ул.'), (2,'пр.')"),
        QStringLiteral("insert into street_name values (343,1,'Ленина',1), (343,2,'Мира',2), "
                       "(343,3,'Объездная',99), (351,1,'Кирова',1)"),
        QStringLiteral("insert into address values "
                       "(343,1,1,'ООО Альфа',1,1,'5','а','12','вход со двора','',''), "
                       "(343,1,2,'ООО Альфа (склад)',1,2,'10','','','','',''), "
                       "(343,2,1,'Бета',1,1,'0','б','0','','',''), "
                       "(343,3,1,'Гамма',1,3,'7','','','','',''), "
                       "(351,1,1,'Дельта',1,1,'3','','','','','')"),
        QStringLiteral("insert into firm values (343,1,0,'2006-05-17 08:30:00','2006-05-18 00:00:00'), "
                       "(343,2,0,'2006-01-02 00:00:00','2006-01-03 10:00:00'), (351,1,0,NULL,NULL)"),
        QStringLiteral("insert into good (cid,fid,adr_id,id,name) values (343,1,0,1,'Хлеб'), (351,1,0,2,'Молоко')"),
        QStringLiteral("insert into phone values (343,1,0,'(343) 371-25-40','','3712540',1), "
                       "(343,1,1,'8 (343) 222-33-44','8343','2223344',2), "
                       "(343,1,1,'8-912-345-67-89 (сот.)','912','3456789',3), "
                       "(343,1,1,'','343','5556677',4), "
                       "(343,1,2,'(343) 999-88-77','343','9998877',5), "
                       "(351,1,0,'(351) 234-56-78',' ','2345678',1)"),
        QStringLiteral("insert into people values (343,1,0,'Иванов Иван','директор','1',1), "
                       "(343,1,1,'Петрова Анна','','1',2), (343,1,1,'Сидоров','бухгалтер','0',3), "
                       "(343,1,2,'Кузнецов','кладовщик','1',4)"),
        QStringLiteral("insert into attr values (343,1,0,'Продажа: хлеб'), (343,1,1,''), (343,1,2,'Склад')"),
        QStringLiteral("insert into discount values "
                       "(343,1,0,'d','Скидка 5%','2000-01-01','2099-12-31'), "
                       "(343,1,1,'a','Акция открытая','2006-01-01','2100-01-01'), "
                       "(343,1,1,'a','Акция с периодом','2006-03-01','2099-04-30'), "
                       "(343,1,0,'d','Старая скидка','2005-01-01','2005-02-01'), "
                       "(343,1,0,'a','Будущая акция','2099-01-01','2099-12-31'), "
                       "(343,1,0,'s','Сезонная','2000-01-01','2099-06-30'), "
                       "(343,1,2,'d','Скидка склада','2000-01-01','2099-01-31')"),
        QStringLiteral("insert into transport values (343,1,1,'Авт. 5',1), (343,1,2,'Трамв. 7',1)"),
        QStringLiteral("insert into web values (343,1,0,'w','www.alfa.ru','','1',1), "
                       "(343,1,0,'e','info@alfa.ru','отдел продаж','1',2), "
                       "(343,1,0,'i','123456789','менеджер','1',3), "
                       "(343,1,0,'x','any','справочная','1',4), "
                       "(343,1,0,'e','old@alfa.ru','','0',5), "
                       "(343,1,0,'w','','пусто','1',6)"),
        QStringLiteral("insert into wt values "
                       "(343,1,0,'0','0','0','12345','09:00:00','18:00:00','13:00:00','14:00:00',''), "
                       "(343,1,1,'0','0','1','67','10:00:00','16:00:00','00:00:00','00:00:00','склад'), "
                       "(343,1,2,'1','1','1','1234567','00:00:00','00:00:00','00:00:00','00:00:00',''), "
                       "(343,2,0,'0','0','1','135','09:00:00','13:00:00','00:00:00','00:00:00',''), "
                       "(343,2,0,'0','1','1','4','00:00:00','00:00:00','00:00:00','00:00:00','приём'), "
                       "(343,2,0,'0','0','0','','08:00:00','17:00:00','12:00:00','13:00:00',''), "
                       "(343,2,0,'1','0','0','1234567','08:00:00','22:00:00','13:00:00','13:30:00','')"),
    };
    // Tests that need more rows, such as firm 343/9 or the second Гамма address, insert them after
    // this set.
    return r;
}

// The parameter picks the deployment: false means a scratch SQLite file, true a MySQL database.
class FirmCard : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Kept in a member so the Date helper and the tests can branch on the deployment.
        m_network = GetParam();
        if (m_network) {
            REQUIRE_MYSQL();
            // A database of this process's own: tests run in parallel.
            m_mysqlDb = QStringLiteral("card_scratch_%1").arg(QCoreApplication::applicationPid());
            {
                // The admin connection lives only inside this block, so it is released before the
                // scratch database is opened.
                auto admin = scratch::OpenMysql(QStringLiteral("mysql"));
                // Dropping first clears a database left behind by an earlier run that happened to
                // get the same process id.
                admin->ExecuteDirect(QStringLiteral("drop database if exists ") + m_mysqlDb);
                // The scratch database is created with the cp1251 character set, so the Cyrillic
                // rows are stored under that encoding.
                admin->ExecuteDirect(QStringLiteral("create database ") + m_mysqlDb +
                                     QStringLiteral(" character set cp1251"));
            }
            m_conn = scratch::OpenMysql(m_mysqlDb);
        } else {
            // The SQLite functions are registered before the connection the card will query is
            // opened.
            RegisterSqliteFunctions();
            // The connection is opened in m_dir, the per-test temporary directory.
            m_conn = scratch::OpenScratchSqlite(m_dir);
        }
        // The deployment switch lives for the whole test and is created before any card is built.
        m_deployment = std::make_unique<scratch::TDeployment>(m_network);
        scratch::Exec(*m_conn, ScratchTables());
        // Rows go in only after every table exists, so the order of these two calls matters.
        scratch::Exec(*m_conn, ScratchRows());
        // The query is held by pointer so TearDown can release it before the connection it uses.
        m_query = std::make_unique<TZReadOnlyQuery>(m_conn.get());
    }

    void TearDown() override
    {
        // The query goes before the connection, and both before the database is dropped.
        m_query.reset();
        m_conn.reset();
        // Only network runs set m_mysqlDb, so local runs leave the drop out.
        if (!m_mysqlDb.isEmpty()) {
            auto admin = scratch::OpenMysql(QStringLiteral("mysql"));
            admin->ExecuteDirect(QStringLiteral("drop database if exists ") + m_mysqlDb);
        }
    }

    // Local dates stay as stored; the network shows the short date format.
    QString Date(const char *iso) const
    {
        // Example: "2006-03-01" stays as written on the local deployment and becomes "01.03.2006"
        // on the network.
        const QDate d = QDate::fromString(QLatin1String(iso), QStringLiteral("yyyy-MM-dd"));
        return m_network ? d.toString(QStringLiteral("dd.MM.yyyy")) : QLatin1String(iso);
    }

    bool m_network = false;
    // A member, so it is built before SetUp runs and stays in force until the fixture is
    // destroyed.
    TCardEnvironment m_env;
    // Where the local scratch database lives.
    QTemporaryDir m_dir;
    QString m_mysqlDb;
    // Destroyed after m_query and m_deployment, because members are destroyed in reverse order of
    // declaration.
    std::unique_ptr<TZConnection> m_conn;
    std::unique_ptr<scratch::TDeployment> m_deployment;
    std::unique_ptr<TZReadOnlyQuery> m_query;
};

// The test names end in Local or Network, so a failure names its deployment.
INSTANTIATE_TEST_SUITE_P(Deployments, FirmCard, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Network" : "Local"; });

TEST_P(FirmCard, TableCardOfOneAddressHoldsEverySectionInOrder)
{
    // A transferring telephony, so the firm-wide phone of 343/1, which has a blank code, becomes a
    // transfer link.
    TTransferringTelephony telephony;
    TTelephonyGuard guard(&telephony);

    // Only discounts open on the fixed today and belonging to address 1 or firm-wide appear. The
    // ended discount, the future one and the warehouse's are absent. A discount with a closing
    // date shows its period; the open-ended one does not.
    QString discounts = QStringLiteral("Акция открытая<br>Скидка 5%<br>Сезонная<br>Акция с периодом "
                                       "Акция проводится с ") +
                        Date("2006-03-01") + QStringLiteral(" по ") + Date("2099-04-30") + QStringLiteral("<br>");
    // On the network the whole discount text is wrapped in red.
    if (m_network)
        discounts = Red(discounts);
    // The phone link is the city id followed by the number (343 + 3712540), because its code is
    // blank. The 8343 and 912 numbers stay plain, and the row without text is absent. Сидоров
    // (invisible) and Кузнецов (other address) are left out. The branch list shows only the other
    // address. A midnight price date drops its time; the data date keeps it.
    const QString expected =
        kOpen + Heading(QStringLiteral("ООО Альфа")) + kTableStart +
        Row(QStringLiteral("Вид деятельности"), QStringLiteral("Продажа: хлеб<br>")) +
        Row(QStringLiteral("Скидки, распродажи"), discounts) +
        Row(QStringLiteral("Телефоны"), QStringLiteral("<a href=transfer_3433712540>(343) 371-25-40</a><br>"
                                                       "8 (343) 222-33-44<br>8-912-345-67-89 (сот.)<br>")) +
        Row(QStringLiteral("Персонал"), QStringLiteral("Иванов Иван - директор<br>Петрова Анна<br>")) +
        QStringLiteral("<tr><td valign=top width=\"1%\"><b>Адрес</b></td><td valign=top>"
                       "г. Екатеринбург, ул. Ленина 5/а, оф. 12  (вход со двора)"
                       "<br><font size=\"-1\">Как проехать:<br>Авт. 5<br></font></td></tr>") +
        Row(QStringLiteral("Виртуальные адреса"),
            QStringLiteral("сайт: <a href=\"http://www.alfa.ru\" target=\"_blank\" rel=\"nofollow\">www.alfa.ru</a>"
                           "<br>e-mail: <a href=\"mailto:info@alfa.ru\">info@alfa.ru</a>(отдел продаж)<br>"
                           "ICQ: 123456789(менеджер)<br>(справочная)<br>")) +
        Row(QStringLiteral("Равноправные подразделения"),
            QStringLiteral("<a href=filial_343_1_2>ООО Альфа (склад)</a><br>г. Екатеринбург, пр. Мира 10<br>")) +
        Row(QStringLiteral("Время работы"),
            QStringLiteral("Понедельник-Пятница с 09:00 до 18:00 с 13:00 до 14:00<br>"
                           "Суббота,Воскресенье с 10:00 до 16:00 без перерыва - склад<br>")) +
        Row(QStringLiteral("Дата измен. информации"), QStringLiteral("17.05.2006 08:30:00")) +
        Row(QStringLiteral("Дата измен. прайс-листа"), QStringLiteral("18.05.2006")) + kTableClose;
    // Address 1 of firm 343/1 in table layout, with no view and every section on.
    EXPECT_EQ(Card(*m_query, 343, 1, 1, false), expected);
    // One card asks the telephony once, no matter how many phones qualify for a link.
    EXPECT_EQ(telephony.Broadcasts, 1);
}

TEST_P(FirmCard, CompactCardHighlightsTheTypedWordsInTheirSectionsOnly)
{
    TTransferringTelephony telephony;
    TTelephonyGuard guard(&telephony);

    // Kind 1 with ByUser set is what turns on highlighting. Matching ignores case: "ХЛЕБ" marks
    // "хлеб", and "альфа" marks "Альфа" in the heading but not in the branch list. "ленина" marks
    // the street in the address section.
    THistoryRec view;
    view.Kind = 1;
    view.ByUser = true;
    view.EnprName = QStringLiteral("альфа");
    view.EnprAttr = QStringLiteral("ХЛЕБ");
    view.EnprPhone = QStringLiteral("371");
    view.EnprPeople = QStringLiteral("анна");
    view.EnprPost = QStringLiteral("ленина");
    // Two words separated by |; each is marked on its own, in the site, the e-mail and the who
    // text.
    view.EnprWeb = QStringLiteral("alfa|продаж");

    QString discounts = QStringLiteral("Акция открытая<br>Скидка 5%<br>Сезонная<br>Акция с периодом "
                                       "Акция проводится с ") +
                        Date("2006-03-01") + QStringLiteral(" по ") + Date("2099-04-30") + QStringLiteral("<br>");
    // As in the table card, the network colours the whole discount text red.
    if (m_network)
        discounts = Red(discounts);
    // With a view no telephone is a link; the network lists only the count,
    // the row without a text included.
    const QString phones = m_network
                               ? QStringLiteral("4 телефонов (смотри карточку организации или нажми пробел)<br><br>")
                               : QStringLiteral("(343) ") + Red(QStringLiteral("371")) +
                                     QStringLiteral("-25-40<br>8 (343) 222-33-44<br>8-912-345-67-89 (сот.)<br><br>");
    // In compact layout each section is a bold caption, its lines, and an extra <br>; there is no
    // table row. Nothing is marked in the person's post, the working time or the dates.
    const QString expected =
        kOpen + Heading(QStringLiteral("ООО ") + Red(QStringLiteral("Альфа"))) + QStringLiteral("<br>") +
        QStringLiteral("<b>Вид деятельности</b><br>Продажа: ") + Red(QStringLiteral("хлеб")) +
        QStringLiteral("<br><br>") + QStringLiteral("<b>Скидки, распродажи</b><br>") + discounts +
        QStringLiteral("<br>") + QStringLiteral("<b>Телефоны</b><br>") + phones +
        QStringLiteral("<b>Персонал</b><br>Иванов Иван - директор<br>Петрова ") + Red(QStringLiteral("Анна")) +
        QStringLiteral("<br><br>") + QStringLiteral("<b>Адрес</b><br>г. Екатеринбург, ул. ") +
        Red(QStringLiteral("Ленина")) +
        QStringLiteral(" 5/а, оф. 12  (вход со двора)<br><font size=\"-1\">Как проехать:<br>Авт. 5<br></font><br>") +
        QStringLiteral("<b>Виртуальные адреса</b><br>сайт: <a href=\"http://www.alfa.ru\" target=\"_blank\" "
                       "rel=\"nofollow\">www.") +
        Red(QStringLiteral("alfa")) + QStringLiteral(".ru</a><br>e-mail: <a href=\"mailto:info@alfa.ru\">info@") +
        Red(QStringLiteral("alfa")) + QStringLiteral(".ru</a>(отдел ") + Red(QStringLiteral("продаж")) +
        QStringLiteral(")<br>ICQ: 123456789(менеджер)<br>(справочная)<br><br>") +
        QStringLiteral("<b>Равноправные подразделения</b><br><a href=filial_343_1_2>ООО Альфа (склад)</a><br>"
                       "г. Екатеринбург, пр. Мира 10<br><br>") +
        QStringLiteral("<b>Время работы</b><br>Понедельник-Пятница с 09:00 до 18:00 с 13:00 до 14:00<br>"
                       "Суббота,Воскресенье с 10:00 до 16:00 без перерыва - склад<br><br>") +
        QStringLiteral("<b>Дата измен. информации</b><br>17.05.2006 08:30:00<br><br>") +
        QStringLiteral("<b>Дата измен. прайс-листа</b><br>18.05.2006<br><br>") + kCompactClose;
    // The view is passed as the history argument; the layout is compact.
    EXPECT_EQ(Card(*m_query, 343, 1, 1, true, &view), expected);

    // The same view not typed by the user highlights nothing.
    view.ByUser = false;
    // The same card with ByUser off: no words are marked, and the view alone still keeps the phone
    // from becoming a link.
    const QString plain = Card(*m_query, 343, 1, 1, true, &view);
    EXPECT_FALSE(plain.contains(QStringLiteral("<font color=red>Альфа")));
    EXPECT_FALSE(plain.contains(QStringLiteral("transfer_")));
    // Checks that the heading is the plain organisation name, with no red markup.
    EXPECT_TRUE(plain.contains(QStringLiteral("<p align=center><font size=\"+1\"><b>ООО Альфа</b>")));
}

// A fake with no known window, so questions are counted but never broadcast.
TEST_P(FirmCard, AllSwitchesOffGiveTheBareFrameAndStillAskTheTelephony)
{
    TFakeTelephony telephony;
    TTelephonyGuard guard(&telephony);
    // Every section switch is off.
    const TCardSections none = TCardSections::None();
    // Compact gives just the frame and one <br>; the table layout gives the frame and an empty
    // inner table.
    EXPECT_EQ(Card(*m_query, 343, 1, 1, true, nullptr, none), kOpen + QStringLiteral("<br>") + kCompactClose);
    EXPECT_EQ(Card(*m_query, 343, 1, 1, false, nullptr, none), kOpen + kTableStart + kTableClose);
    // Questions is 2: the telephony is asked once per card even when no phone section is built.
    EXPECT_EQ(telephony.Questions, 2);
    // No telephony window known: nothing is broadcast.
    EXPECT_EQ(telephony.Broadcasts, 0);
}

TEST_P(FirmCard, TransferLinksNeedTheAnswerTheCityAndNoView)
{
    TTransferringTelephony telephony;
    TTelephonyGuard guard(&telephony);
    // Only the phone section, so the checks look at phone output alone.
    TCardSections phones = TCardSections::None();
    phones.Phone = true;
    const QString link = QStringLiteral("<a href=transfer_3433712540>(343) 371-25-40</a>");

    telephony.Answer = false; // the telephony program cannot transfer now
    // City and window both qualify, but a negative answer leaves every phone as plain text.
    EXPECT_FALSE(Card(*m_query, 343, 1, 1, false, nullptr, phones).contains(QStringLiteral("transfer_")));
    telephony.Answer = true;
    const QString withLink = Card(*m_query, 343, 1, 1, false, nullptr, phones);
    // With a positive answer only the firm-wide phone with the blank code turns into a link.
    EXPECT_TRUE(withLink.contains(link));
    // Eleven characters, or a mobile number beginning with 9: plain text.
    EXPECT_TRUE(withLink.contains(QStringLiteral("<br>8 (343) 222-33-44<br>8-912-345-67-89 (сот.)<br>")));
    // Exactly one link, so neither of the two plain numbers above picked one up.
    EXPECT_EQ(withLink.count(QStringLiteral("<a href")), 1);

    THistoryRec view; // a view never gets links, typed or not
    // A view that was not typed by the user, in table layout: still no links.
    EXPECT_FALSE(Card(*m_query, 343, 1, 1, false, &view, phones).contains(QStringLiteral("<a href")));
    view.ByUser = true;
    // A typed view in compact layout: still no links.
    EXPECT_FALSE(Card(*m_query, 343, 1, 1, true, &view, phones).contains(QStringLiteral("<a href")));

    // 351 is no transfer city: the blank code gives 3512345678, but no
    // question is asked and no link appears.
    const int before = telephony.Broadcasts;
    const QString other = Card(*m_query, 351, 1, 1, false, nullptr, phones);
    EXPECT_EQ(telephony.Broadcasts, before);
    // The 351 phone shows as plain text in its own row.
    EXPECT_TRUE(other.contains(Row(QStringLiteral("Телефоны"), QStringLiteral("(351) 234-56-78<br>"))));

    // Without any telephony provider the card is built without links.
    SetCardTelephony(nullptr);
    // The guard clears the provider again at scope exit; that second clear finds nothing
    // installed.
    EXPECT_FALSE(Card(*m_query, 343, 1, 1, false, nullptr, phones).contains(QStringLiteral("<a href")));
}

TEST_P(FirmCard, WholeFirmCollectsEveryAddressAndListsAllBranches)
{
    // Address 0 asks for the whole firm, so the rows of addresses 1 and 2 are both collected, and
    // both transport lines appear.
    const QString card = Card(*m_query, 343, 1, 0, false);
    EXPECT_TRUE(card.contains(Row(QStringLiteral("Вид деятельности"), QStringLiteral("Продажа: хлеб<br>Склад<br>"))));
    EXPECT_TRUE(
        card.contains(Row(QStringLiteral("Персонал"),
                          QStringLiteral("Иванов Иван - директор<br>Петрова Анна<br>Кузнецов - кладовщик<br>"))));
    EXPECT_TRUE(card.contains(QStringLiteral("Как проехать:<br>Авт. 5<br>Трамв. 7<br></font>")));
    EXPECT_TRUE(card.contains(QStringLiteral("(343) 999-88-77<br>")));
    EXPECT_TRUE(card.contains(QStringLiteral("Скидка склада")));
    // The branch list for the whole firm names every address with its filial_cid_fid_adr link,
    // including the first address.
    EXPECT_TRUE(card.contains(
        Row(QStringLiteral("Равноправные подразделения"),
            QStringLiteral("<a href=filial_343_1_1>ООО Альфа</a><br>г. Екатеринбург, ул. Ленина 5/а, оф. 12  "
                           "(вход со двора)<br><a href=filial_343_1_2>ООО Альфа (склад)</a><br>"
                           "г. Екатеринбург, пр. Мира 10<br>"))));
    // The warehouse's working-time row has AllDays, AllTimes and NoBreaks all set, and comes out
    // as the single phrase checked here.
    EXPECT_TRUE(card.contains(QStringLiteral("Суббота,Воскресенье с 10:00 до 16:00 без перерыва - склад<br>"
                                             "без выходных круглосуточно без перерыва<br>")));
    // The heading takes the first address of the firm.
    EXPECT_TRUE(card.contains(Heading(QStringLiteral("ООО Альфа"))));
}

TEST_P(FirmCard, WorkingTimeUsesFirstAndLastDayAndTheFlags)
{
    // Only the working-time section, built for firm 343/2 address 1 from its firm-wide rows.
    TCardSections wt = TCardSections::None();
    wt.Wt = true;
    // Rows in order of the days text: '' < '1234567' < '135' < '4'.
    EXPECT_EQ(Card(*m_query, 343, 2, 1, true, nullptr, wt),
              kOpen +
                  QStringLiteral("<br><b>Время работы</b><br>"
                                 " с 08:00 до 17:00 с 12:00 до 13:00<br>"
                                 "без выходных с 08:00 до 22:00 с 13:00 до 13:30<br>"
                                 "Понедельник-Пятница с 09:00 до 13:00 без перерыва<br>"
                                 "Четверг круглосуточно без перерыва - приём<br><br>") +
                  kCompactClose);
}

TEST_P(FirmCard, DatesFollowTheFirmRowAndThePriceDateNeedsGoods)
{
    // Only the dates section.
    TCardSections dates = TCardSections::None();
    dates.Update = true;
    // Midnight drops the time; no goods: only the data date.
    EXPECT_EQ(Card(*m_query, 343, 2, 1, false, nullptr, dates),
              kOpen + kTableStart + Row(QStringLiteral("Дата измен. информации"), QStringLiteral("02.01.2006")) +
                  kTableClose);
    // No firm row: no date sections at all.
    EXPECT_EQ(Card(*m_query, 343, 3, 1, false, nullptr, dates), kOpen + kTableStart + kTableClose);
    // A firm without dates shows none (not 30.12.1899), goods or not.
    EXPECT_EQ(Card(*m_query, 351, 1, 1, true, nullptr, dates), kOpen + QStringLiteral("<br>") + kCompactClose);
}

// The street type row is missing: only the type is left out of the address,
// with no "ул." in its place.
TEST_P(FirmCard, AddressWithoutStreetTypeKeepsTheNameAndTheRestOfTheAddress)
{
    // Street 3 has type 99, which has no type row: the name and the house number remain, joined to
    // the city as usual.
    EXPECT_EQ(Card(*m_query, 343, 3, 1, true),
              kOpen + Heading(QStringLiteral("Гамма")) +
                  QStringLiteral("<br><b>Адрес</b><br>г. Екатеринбург, Объездная 7<br>") + kCompactClose);
    // Asked for as a whole (a firm-wide good, a card without an address) the
    // firm shows its address that has every part, not the first one.
    scratch::Exec(*m_conn, {QStringLiteral("insert into address values (343,3,2,'Гамма',1,1,'9','','','','','')")});
    QString row;
    // A good row built with address 0. Its address text must come from the new complete address,
    // not the typeless first one.
    BuildGoodRowHtml(*m_query, 343, 3, 0, 1, row);
    EXPECT_TRUE(row.contains(QStringLiteral(">г. Екатеринбург, ул. Ленина 9<"))) << row.toStdString();
    // The compact whole-firm card picks the same complete address.
    EXPECT_TRUE(Card(*m_query, 343, 3, 0, true).contains(QStringLiteral("Адрес</b><br>г. Екатеринбург, ул. Ленина 9")));
}

TEST_P(FirmCard, TransportIsReadOnlyWithTheAddressSection)
{
    // The monitor records the SQL text of each statement the connection runs. The cap is set high
    // so the slices by index below see every new statement.
    TZSQLMonitor monitor;
    monitor.Active = true;
    monitor.MaxTraceCount = 1000;
    // The connection keeps a pointer to the monitor until it is detached at the end of the test.
    m_conn->SetMonitor(&monitor);
    Card(*m_query, 343, 1, 1, false);
    // With every section on, transport is read as part of the address section.
    ASSERT_TRUE(monitor.TraceList().join(u'\n').contains(QStringLiteral("FROM transport")));
    // Later checks look only at statements traced after this point.
    const int seen = int(monitor.TraceList().size());

    TCardSections sections = TCardSections::All();
    // With the address section off, transport is neither shown nor queried, even though its own
    // switch is still on.
    sections.Post = false;
    const QString card = Card(*m_query, 343, 1, 1, false, nullptr, sections);
    EXPECT_FALSE(card.contains(QStringLiteral("Как проехать")));
    EXPECT_FALSE(monitor.TraceList().mid(seen).join(u'\n').contains(QStringLiteral("FROM transport")));
    const int seen2 = int(monitor.TraceList().size());

    sections = TCardSections::All();
    // With transport off, the address ends right after the entrance note, and the transport table
    // is not queried.
    sections.Transport = false;
    const QString noTransport = Card(*m_query, 343, 1, 1, false, nullptr, sections);
    EXPECT_TRUE(noTransport.contains(QStringLiteral("(вход со двора)</td></tr>")));
    EXPECT_FALSE(monitor.TraceList().mid(seen2).join(u'\n').contains(QStringLiteral("FROM transport")));

    // Detached before the monitor goes out of scope, so the connection holds no pointer to a
    // destroyed object.
    m_conn->SetMonitor(nullptr);
}

TEST_P(FirmCard, WaitCursorIsOffWhileBuildingAndRestoredAfterwards)
{
    TFakeTelephony telephony;
    bool cursorDuring = true;
    // Samples the switch in the middle of building, when the telephony is asked.
    telephony.OnQuestion = [&] { cursorDuring = m_conn->SQLHourGlass; };
    TTelephonyGuard guard(&telephony);

    // Both starting values are tried, so the check proves the saved value is restored rather than
    // a fixed one set.
    for (bool saved : {true, false}) {
        m_conn->SQLHourGlass = saved;
        cursorDuring = true;
        Card(*m_query, 343, 1, 1, true);
        EXPECT_FALSE(cursorDuring);
        EXPECT_EQ(m_conn->SQLHourGlass, saved);
    }

    // A failing query reaches the caller, the card stays as it was and the
    // switch is restored all the same.
    m_conn->SQLHourGlass = true;
    // Dropping the web table makes the card's web query fail partway through the build.
    m_conn->ExecuteDirect(QStringLiteral("drop table web"));
    QString html = QStringLiteral("старая карточка");
    // The database error reaches the caller instead of being swallowed by the card code.
    EXPECT_THROW(BuildFirmCardHtml(*m_query, 343, 1, 1, true, nullptr, TCardSections::All(), html), EDatabaseError);
    // The caller's string keeps its old text; no partial card is written into it.
    EXPECT_EQ(html, QStringLiteral("старая карточка"));
    EXPECT_TRUE(m_conn->SQLHourGlass);
}

// A card viewer that notes every resource the page asks for.
class TRecordingViewer : public TCardViewer
{
public:
    QList<QUrl> requests;
    // Logs each requested resource, then lets the base viewer handle the request as usual.
    QVariant loadResource(int type, const QUrl &name) override
    {
        requests << name;
        return TCardViewer::loadResource(type, name);
    }
};

// Firm 343/9 keeps markup in every text the card shows. The viewer must show
// it as written: no heading, no picture, no file read, no link but the card's.
TEST_P(FirmCard, CatalogueMarkupShowsAsTextAndReadsNothing)
{
    // A transferring telephony, so the firm's phone with code 343 can become the card's own
    // transfer link.
    TTransferringTelephony telephony;
    TTelephonyGuard guard(&telephony);
    // Each text the card shows holds tags, entities or quote characters. The web names are built
    // to close their href attribute early.
    scratch::Exec(
        *m_conn,
        {QStringLiteral("insert into address values (343,9,1,'<h1>Злая & Co</h1>',1,1,'1','','','<img "
                        "src=file:///etc/passwd>','',''), (343,9,2,'<i>Филиал</i> & склад',1,2,'2','','','','','')"),
         QStringLiteral("insert into attr values (343,9,1,'<img src=file:///etc/passwd>')"),
         QStringLiteral("insert into discount values (343,9,1,'d','<s>скидка</s> &amp;','2000-01-01','2099-12-31')"),
         QStringLiteral("insert into phone values (343,9,1,'<a href=transfer_1>ложный</a> & 222','343','2223344',1)"),
         QStringLiteral("insert into people values (343,9,1,'<b>Петров</b>','<i>директор</i> & Co','1',1)"),
         QStringLiteral("insert into transport values (343,9,1,'<u>Авт.</u> 5',1)"),
         QStringLiteral("insert into web values (343,9,1,'w','evil.ru\" onclick=\"x','<script>x</script>','1',1), "
                        "(343,9,1,'e','a@b.ru\"><img src=x>','','1',2)"),
         QStringLiteral("insert into wt values (343,9,1,'0','0','1','12345','09:00:00','18:00:00','00:00:00',"
                        "'00:00:00','<b>кто</b>')")});

    // A typed view whose words fall inside the markup: highlighting must leave the shown text
    // exactly as stored.
    THistoryRec typed;
    typed.Kind = 1;
    typed.ByUser = true;
    typed.EnprName = QStringLiteral("злая");
    typed.EnprAttr = QStringLiteral("img");
    typed.EnprWeb = QStringLiteral("lt");
    // Texts that must appear in the viewer's plain text exactly as stored, in every layout and
    // with or without a view.
    const QStringList shownAlways = {
        QStringLiteral("<h1>Злая & Co</h1>"),    QStringLiteral("<img src=file:///etc/passwd>"),
        QStringLiteral("<s>скидка</s> &amp;"),   QStringLiteral("<b>Петров</b> - <i>директор</i> & Co"),
        QStringLiteral("<u>Авт.</u> 5"),         QStringLiteral("(<script>x</script>)"),
        QStringLiteral("<i>Филиал</i> & склад"), QStringLiteral("без перерыва - <b>кто</b>"),
    };
    // The phone text, with the fake anchor inside it shown as characters.
    const QString card = QStringLiteral("<a href=transfer_1>ложный</a> & 222");
    // Four runs: compact and table, each with no view and with the typed view.
    for (const bool compact : {true, false}) {
        for (const THistoryRec *view :
             {static_cast<const THistoryRec *>(nullptr), static_cast<const THistoryRec *>(&typed)}) {
            SCOPED_TRACE(std::string(compact ? "compact" : "table") + (view ? ", typed view" : ""));
            TRecordingViewer viewer;
            // A fixed size, plus grab() to render the page, so any layout-time resource request
            // reaches the recording viewer.
            viewer.resize(600, 800);
            viewer.setHtml(Card(*m_query, 343, 9, 1, compact, view));
            viewer.grab();
            const QString text = viewer.toPlainText();
            for (const QString &literal : shownAlways)
                EXPECT_TRUE(text.contains(literal)) << literal.toStdString();
            // The compact network card shows only a count of phones, so the phone text is not
            // expected there.
            if (!(compact && m_network)) {
                EXPECT_TRUE(text.contains(card));
            }
            // Whatever markup is stored, the page asked for no resource at all.
            EXPECT_TRUE(viewer.requests.isEmpty()) << viewer.requests.value(0).toString().toStdString();

            QStringList links;
            // Walks every block: there must be no heading level and no image fragment. Distinct
            // anchor targets are collected in the order they appear.
            for (QTextBlock b = viewer.document()->begin(); b.isValid(); b = b.next()) {
                EXPECT_EQ(b.blockFormat().headingLevel(), 0) << b.text().toStdString();
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat f = it.fragment().charFormat();
                    EXPECT_FALSE(f.isImageFormat());
                    if (f.isAnchor() && !links.contains(f.anchorHref()))
                        links << f.anchorHref();
                }
            }
            // The web targets keep their quote and tag characters inside the href, and the branch
            // link follows them. The stored fake transfer anchor yields no link.
            QStringList expected = {QStringLiteral("http://evil.ru\" onclick=\"x"),
                                    QStringLiteral("mailto:a@b.ru\"><img src=x>"), QStringLiteral("filial_343_9_2")};
            // The real transfer link comes first, but only with no view and when the phone list is
            // shown (everything except the compact network card).
            if (!view && !(compact && m_network))
                expected.prepend(QStringLiteral("transfer_3432223344"));
            EXPECT_EQ(links, expected);
        }
    }
}

// Local dates are texts: one of the wrong length is no date, a malformed
// one of the right length is an error that reaches the caller.
TEST(FirmCardLocal, DateTextsOfTheWrongLengthShowNoDate)
{
    // Builds its own local setup, since only the local deployment stores dates as text.
    TCardEnvironment env;
    scratch::TDeployment local(false);
    RegisterSqliteFunctions();
    QTemporaryDir dir;
    auto conn = scratch::OpenScratchSqlite(dir);
    scratch::Exec(*conn, ScratchTables());
    // The firm date is ten characters, without a time. The price date has full length, and the
    // firm has a good so the price row is shown.
    scratch::Exec(*conn, {QStringLiteral("insert into firm values (343,1,0,'2006-05-17','2006-05-17 10:00:00')"),
                          QStringLiteral("insert into good (cid,fid,adr_id,id,name) values (343,1,0,1,'x')")});
    TZReadOnlyQuery q(conn.get());
    TCardSections dates = TCardSections::None();
    dates.Update = true;
    // The short text gives no data-date row; the full-length price date shows with its time.
    EXPECT_EQ(Card(q, 343, 1, 1, false, nullptr, dates),
              kOpen + kTableStart +
                  Row(QStringLiteral("Дата измен. прайс-листа"), QStringLiteral("17.05.2006 10:00:00")) + kTableClose);
    // Same length as a valid date-time, but month 13, so it cannot be parsed.
    conn->ExecuteDirect(QStringLiteral("update firm set update_firm='2006-13-17 10:00:00'"));
    QString html;
    // The parse failure reaches the caller as an exception.
    EXPECT_THROW(BuildFirmCardHtml(q, 343, 1, 1, false, nullptr, dates, html), Exception);
}

// ---------------------------------------------------------------------------
// Golden cards of the generated sample catalogue. The firms are picked by
// what makes them hard, so a change of the generator picks the same kinds.

struct TGoldenCase {
    // Goes into the golden file name and the test name; several cases share a name and differ only
    // in layout.
    const char *name;
    const char *pickSql; // gives cid, fid, adr_id
    // Picks the compact or the table layout for this case's card.
    bool compact;
    bool typedView; // a view typed by the user (else no view and a telephony that transfers)
};

// An address where every section has data, for that address or firm-wide (adr_id 0). It needs a
// promotion open on the fixed today, a visible person and web row, goods, and a second address.
// Sorting by a.cid<>343 puts city 343 first, because false sorts before true.
const char *const kAllSections =
    "select a.cid, a.fid, a.adr_id from address a where "
    "exists (select 1 from attr p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0)) and "
    "exists (select 1 from discount p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0) and "
    "p.tp='a' and p.end_date>='2026-12-09' and p.start_date<='2026-12-09') and "
    "exists (select 1 from phone p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0) and "
    "p.allinfo<>'') and "
    "exists (select 1 from people p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0) and "
    "p.visible='1') and "
    "exists (select 1 from transport p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0)) and "
    "exists (select 1 from web p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0) and "
    "p.visible='1') and "
    "exists (select 1 from wt p where p.cid=a.cid and p.fid=a.fid and p.adr_id in (a.adr_id,0)) and "
    "exists (select 1 from good p where p.cid=a.cid and p.fid=a.fid) and "
    "exists (select 1 from address p where p.cid=a.cid and p.fid=a.fid and p.adr_id<>a.adr_id) "
    "order by a.cid<>343, a.cid, a.fid, a.adr_id limit 1";
// The firm with the most working-time rows (every pattern, every web kind).
const char *const kWholeFirm =
    "select cid, fid, 0 as adr_id from wt group by cid, fid order by count(*) desc, cid, fid limit 1";
// An address whose street names a type id with no street_type row.
const char *const kNoStreetType =
    "select a.cid, a.fid, a.adr_id from address a, street_name s where s.cid=a.cid and s.id=a.strn_id and "
    "not exists (select 1 from street_type t where t.id=s.strt_id) order by a.cid<>343, a.cid, a.fid, a.adr_id limit 1";
// An address whose street name is "--".
const char *const kDashStreet =
    "select a.cid, a.fid, a.adr_id from address a, street_name s where s.cid=a.cid and s.id=a.strn_id and "
    "s.name='--' order by a.cid<>343, a.cid, a.fid, a.adr_id limit 1";
// A firm that has a firm row but no goods, so no price date is expected.
const char *const kNoGoods =
    "select a.cid, a.fid, a.adr_id from address a, firm f where f.cid=a.cid and f.fid=a.fid and not exists "
    "(select 1 from good g where g.cid=a.cid and g.fid=a.fid) order by a.cid<>343, a.cid, a.fid, a.adr_id limit 1";
// A firm with goods but a NULL price date.
const char *const kNoPriceDate =
    "select a.cid, a.fid, a.adr_id from address a, firm f where f.cid=a.cid and f.fid=a.fid and "
    "f.update_price is null and exists (select 1 from good g where g.cid=a.cid and g.fid=a.fid) "
    "order by a.cid<>343, a.cid, a.fid, a.adr_id limit 1";

// Each name and layout pair is unique, so with the deployment added every case maps to its own
// golden file.
const TGoldenCase kGoldenCases[] = {
    {"all_sections", kAllSections, true, true},     {"all_sections", kAllSections, false, false},
    {"whole_firm", kWholeFirm, true, false},        {"whole_firm", kWholeFirm, false, false},
    {"no_street_type", kNoStreetType, true, false}, {"dash_street", kDashStreet, false, false},
    {"no_goods", kNoGoods, false, false},           {"no_price_date", kNoPriceDate, false, false},
};

// The first value indexes kGoldenCases; the second picks the deployment (true for network).
class GoldenCard : public ::testing::TestWithParam<std::tuple<int, bool>>
{};

TEST_P(GoldenCard, MatchesTheCheckedFile)
{
    const TGoldenCase &c = kGoldenCases[std::get<0>(GetParam())];
    const bool network = std::get<1>(GetParam());
    if (network)
        REQUIRE_MYSQL();
    // The generated sample catalogue for the chosen deployment, opened before the locale, date and
    // deployment settings are made.
    const auto conn = scratch::OpenCatalogue(network);
    TCardEnvironment env;
    scratch::TDeployment deployment(network);
    TZReadOnlyQuery q(conn.get());
    // The pick query yields the cid, fid and adr_id of the first firm of the wanted kind.
    q.SetSQL(QLatin1String(c.pickSql));
    q.Open();
    // The generator must have produced at least one such firm; otherwise the case fails by name.
    ASSERT_FALSE(q.IsEmpty()) << c.name;
    const int cid = q.FieldByName(QStringLiteral("cid")).AsInteger();
    const int fid = q.FieldByName(QStringLiteral("fid")).AsInteger();
    const int adr = q.FieldByName(QStringLiteral("adr_id")).AsInteger();

    TTransferringTelephony telephony;
    TTelephonyGuard guard(&telephony);
    // The words are picked to match common text in the sample data. The view is used only when the
    // case asks for a typed view; otherwise the transferring telephony gives links.
    THistoryRec view;
    view.Kind = 1;
    view.ByUser = true;
    view.EnprName = QStringLiteral("арт");
    view.EnprAttr = QStringLiteral("продажа");
    view.EnprPhone = QStringLiteral("(343)");
    view.EnprPeople = QStringLiteral("ов");
    view.EnprPost = QStringLiteral("ул");
    view.EnprWeb = QStringLiteral("ru");
    // Compared as UTF-8 bytes, so the golden files and the failure report work on bytes.
    const QByteArray html = Card(q, cid, fid, adr, c.compact, c.typedView ? &view : nullptr).toUtf8();

    // Example: all_sections.compact.network.html under the test data card folder.
    const QString file =
        QStringLiteral(TREVIN_TEST_DATA "/card/%1.%2.%3.html")
            .arg(QLatin1String(c.name), c.compact ? QStringLiteral("compact") : QStringLiteral("table"),
                 network ? QStringLiteral("network") : QStringLiteral("local"));
    QFile f(file);
    // With TREVIN_UPDATE_GOLDEN set to a non-empty value, the built card overwrites the file and
    // the comparison is skipped.
    if (!qEnvironmentVariableIsEmpty("TREVIN_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        return;
    }
    // A missing golden file fails the case and names the path.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(file);
    const QByteArray expected = f.readAll();
    // Finds the first differing byte and prints up to 120 bytes of each side, starting up to 40
    // bytes before it, together with the firm that was picked.
    if (expected != html) {
        qsizetype at = 0;
        while (at < expected.size() && at < html.size() && expected[at] == html[at])
            ++at;
        ADD_FAILURE() << qPrintable(file) << " for " << cid << "/" << fid << "/" << adr << " differs at byte " << at
                      << "\n  expected: ..." << expected.mid(std::max<qsizetype>(0, at - 40), 120).constData()
                      << "\n  built:    ..." << html.mid(std::max<qsizetype>(0, at - 40), 120).constData();
    }
}

// Every case runs on both deployments. Test names look like all_sections_compact_Network, so they
// match the golden file names.
INSTANTIATE_TEST_SUITE_P(Catalogue, GoldenCard,
                         ::testing::Combine(::testing::Range(0, int(std::size(kGoldenCases))),
                                            ::testing::Values(false, true)),
                         [](const auto &info) {
                             const TGoldenCase &c = kGoldenCases[std::get<0>(info.param)];
                             return std::string(c.name) + (c.compact ? "_compact_" : "_table_") +
                                    (std::get<1>(info.param) ? "Network" : "Local");
                         });

} // namespace
