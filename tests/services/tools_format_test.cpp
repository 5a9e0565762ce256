/*
 * Tests of the text helpers behind catalogue screens and reports. They cover prices, HTML
 * escaping, thousands grouping, price parsing, addresses, telephone counts, weekday names, SQL
 * date-time reading, Russian date text and today's ISO date. TLocaleGuard changes the process-wide
 * default locale for one scope, so tests can show that the output does not follow the user's
 * locale. CreateFirmTables builds a small catalogue for one firm, and CheckCatalogueReads reads
 * its address and telephone texts under a chosen deployment. The local deployment lists telephone
 * texts; the network deployment gives a count phrase. The last test compares both deployments over
 * a sample catalogue held in SQLite and MySQL.
 */
#include "services/tools_format.h"

#include "data/dberror.h"
#include "scratchdb.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace {

// Switches the user's locale for one test.
class TLocaleGuard
{
public:
    // QLocale() is the current default, saved before the new one is set; the destructor restores
    // it when the scope ends, whether the test's expectations passed or not.
    explicit TLocaleGuard(const QLocale &locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    ~TLocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(FormatPrice, ZeroAndBelowOneHundredthGiveNothing)
{
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), 0), QString());
    EXPECT_EQ(FormatPrice(QStringLiteral("doll"), 0.004), QString());
    EXPECT_EQ(FormatPrice(QStringLiteral("doll"), -0.009), QString());
}

// The currency code must match exactly. "DOLL" in capitals and an empty code both fall back to
// roubles.
TEST(FormatPrice, CurrencyWordsByExactCode)
{
    EXPECT_EQ(FormatPrice(QStringLiteral("doll"), 1234.5), QStringLiteral("1 234.50 $"));
    EXPECT_EQ(FormatPrice(QStringLiteral("euro"), 999), QStringLiteral("999.00 euro"));
    EXPECT_EQ(FormatPrice(QStringLiteral("DOLL"), 1), QStringLiteral("1.00 руб"));
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), 5), QStringLiteral("5.00 руб"));
    EXPECT_EQ(FormatPrice(QString(), 5), QStringLiteral("5.00 руб"));
}

// Only one group blank is inserted, before the last three whole digits: 1234567 gives "1234
// 567.00". The minus sign stays in front, as in "-1 234.50". 1e20 is written out as all 21 digits
// with no exponent.
TEST(FormatPrice, OneGroupBlankAndSign)
{
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), 1234567), QStringLiteral("1234 567.00 руб"));
    EXPECT_EQ(FormatPrice(QStringLiteral("euro"), 1234567.75), QStringLiteral("1234 567.75 euro"));
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), -1234.5), QStringLiteral("-1 234.50 руб"));
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), -123.45), QStringLiteral("-123.45 руб"));
    EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), 1e20), QStringLiteral("100000000000000000 000.00 руб"));
}

// The stored decimal text is cut, not the binary double: 19.99 is held just
// below 19.99, and its hundredths must still read 99.
TEST(FormatPrice, CutsTheStoredDecimalsAtEveryMagnitude)
{
    // Hundredths are truncated, not rounded: 12.349 gives "12.34" and 99.999 gives "99.99". Values
    // of 2^64 and above still print every whole digit. The smallest denormal, NaN and both
    // infinities give an empty text, just like amounts under a hundredth.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        QString text;
    } cases[] = {
        {19.99, QStringLiteral("19.99 руб")},
        {-19.99, QStringLiteral("-19.99 руб")},
        {1.15, QStringLiteral("1.15 руб")},
        {0.29, QStringLiteral("0.29 руб")},
        {4951.9, QStringLiteral("4 951.90 руб")},
        {12.349, QStringLiteral("12.34 руб")},
        {99.999, QStringLiteral("99.99 руб")},
        {0.01, QStringLiteral("0.01 руб")},
        {-0.01, QStringLiteral("-0.01 руб")},
        {0.1, QStringLiteral("0.10 руб")},
        {-7.05, QStringLiteral("-7.05 руб")},
        {12345678.9, QStringLiteral("12345 678.90 руб")},
        {5e13, QStringLiteral("50000000000 000.00 руб")},
        // Held as ...666.125.
        {-734826514493666.1, QStringLiteral("-734826514493 666.10 руб")},
        // 2^64 and 2^80: beyond 64-bit integers.
        {18446744073709551616.0, QStringLiteral("18446744073709551 616.00 руб")},
        {-1208925819614629174706176.0, QStringLiteral("-1208925819614629174706 176.00 руб")},
        {5e-324, QString()},
        // Nothing to show.
        {0.004, QString()},
        {-0.009, QString()},
        {nan, QString()},
        {inf, QString()},
        {-inf, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatPrice(QStringLiteral("rubl"), c.value), c.text) << c.value;
}

// The Russian default locale would write a decimal comma, but the result still uses a point and a
// blank.
TEST(FormatPrice, DecimalPointWhateverTheLocale)
{
    TLocaleGuard ru(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(FormatPrice(QStringLiteral("doll"), 1234.5), QStringLiteral("1 234.50 $"));
}

// Text escaping replaces <, > and & but leaves quotes. Attribute escaping also turns " into
// &quot;. Apostrophes stay in both. An existing entity is escaped again, so &amp; becomes
// &amp;amp;.
TEST(EscapeHtml, MarkupCharactersBecomeEntities)
{
    const struct {
        QString text;
        QString asText;
        QString asAttribute;
    } cases[] = {
        {QStringLiteral("ООО \"Д'Артаньян\", №2"), QStringLiteral("ООО \"Д'Артаньян\", №2"),
         QStringLiteral("ООО &quot;Д'Артаньян&quot;, №2")},
        {QStringLiteral("<img src=file:///etc/passwd>"), QStringLiteral("&lt;img src=file:///etc/passwd&gt;"),
         QStringLiteral("&lt;img src=file:///etc/passwd&gt;")},
        {QStringLiteral("A&B &amp;"), QStringLiteral("A&amp;B &amp;amp;"), QStringLiteral("A&amp;B &amp;amp;")},
        {QStringLiteral("x\" onclick=\"y"), QStringLiteral("x\" onclick=\"y"),
         QStringLiteral("x&quot; onclick=&quot;y")},
        {QStringLiteral("Цена > 5"), QStringLiteral("Цена &gt; 5"), QStringLiteral("Цена &gt; 5")},
        {QString(), QString(), QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EscapeHtmlText(c.text), c.asText);
        EXPECT_EQ(EscapeHtmlAttribute(c.text), c.asAttribute);
    }
}

// The input is trimmed and must contain a decimal mark; a comma becomes a point. "1234" with no
// mark gives an empty result. "1.2.3", with more than one point, comes back unchanged. Grouping
// follows the one-blank rule of FormatPrice.
TEST(GroupThousands, Cases)
{
    EXPECT_EQ(GroupThousands(QString()), QString());
    EXPECT_EQ(GroupThousands(QStringLiteral("   ")), QString());
    EXPECT_EQ(GroupThousands(QStringLiteral("1234")), QString()); // no decimal mark
    EXPECT_EQ(GroupThousands(QStringLiteral(" 1234,5 ")), QStringLiteral("1 234.5"));
    EXPECT_EQ(GroupThousands(QStringLiteral("123.00")), QStringLiteral("123.00"));
    EXPECT_EQ(GroupThousands(QStringLiteral("12.00")), QStringLiteral("12.00"));
    EXPECT_EQ(GroupThousands(QStringLiteral("1234567.89")), QStringLiteral("1234 567.89"));
    EXPECT_EQ(GroupThousands(QStringLiteral("-1234.00")), QStringLiteral("-1 234.00"));
    EXPECT_EQ(GroupThousands(QStringLiteral("1.2.3")), QStringLiteral("1.2.3"));
}

// Comma and point both work in every default locale, and surrounding blanks are ignored. Any text
// that cannot be read gives 1, not 0: an empty text, a word, "nan", or a number with a thousands
// comma or blank.
TEST(ParsePriceText, BothDecimalMarksInAnyLocale)
{
    for (const QLocale &locale :
         {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        TLocaleGuard guard(locale);
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("12,50")), 12.5);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("12.50")), 12.5);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("  12,50 ")), 12.5);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("0")), 0);
        // Unreadable texts are 1, not 0; a thousands separator is no help.
        EXPECT_DOUBLE_EQ(ParsePriceText(QString()), 1);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("цена")), 1);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("1,234.5")), 1);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("12 50")), 1);
        EXPECT_DOUBLE_EQ(ParsePriceText(QStringLiteral("nan")), 1);
    }
}

// Parsing first means an unreadable text prices as 1.00, while "0" parses to zero and so prints
// nothing.
TEST(FormatPriceText, ParsesThenFormats)
{
    EXPECT_EQ(FormatPriceText(QString(), QStringLiteral("rubl")), QStringLiteral("1.00 руб"));
    EXPECT_EQ(FormatPriceText(QStringLiteral("слово"), QStringLiteral("rubl")), QStringLiteral("1.00 руб"));
    EXPECT_EQ(FormatPriceText(QStringLiteral("0"), QStringLiteral("rubl")), QString());
    EXPECT_EQ(FormatPriceText(QStringLiteral("1234,5"), QStringLiteral("doll")), QStringLiteral("1 234.50 $"));
}

// The expected outputs trace the argument order. It is city (shown as "г. <city>" only when the
// last flag is true), street, street type, house, letter (joined as "5/а"), office ("оф. 3"),
// extra note (in brackets after two blanks), and region. A street of "--" and a region of "---"
// count as absent. A house of "0" counts as absent too. A street with no type gets "ул.".
TEST(FormatAddress, Examples)
{
    EXPECT_EQ(FormatAddress(QString(), QStringLiteral("Ленина"), QStringLiteral("пр."), QStringLiteral("5"), QString(),
                            QString(), QString(), QStringLiteral("Ленинский"), false),
              QStringLiteral("пр. Ленина 5, Ленинский"));
    EXPECT_EQ(FormatAddress(QStringLiteral("Тюмень"), QStringLiteral("--"), QString(), QStringLiteral("0"), QString(),
                            QStringLiteral("3"), QString(), QString(), true),
              QStringLiteral("г. Тюмень, оф. 3"));
    EXPECT_EQ(FormatAddress(QString(), QStringLiteral("Ленина"), QString(), QStringLiteral("5"), QString(),
                            QStringLiteral("12"), QStringLiteral("вход со двора"), QString(), false),
              QStringLiteral("ул. Ленина 5, оф. 12  (вход со двора)"));
    EXPECT_EQ(FormatAddress(QStringLiteral("Тюмень"), QStringLiteral("Ленина"), QStringLiteral("ул."),
                            QStringLiteral("5"), QStringLiteral("а"), QString(), QString(), QStringLiteral("---"),
                            true),
              QStringLiteral("г. Тюмень, ул. Ленина 5/а"));
}

// With the city flag set and nothing else, only "г." is left. A placeholder street still lets the
// house and letter through as "7/б". An office of "0" is dropped.
TEST(FormatAddress, EmptyParts)
{
    EXPECT_EQ(FormatAddress({}, {}, {}, {}, {}, {}, {}, {}, false), QString());
    EXPECT_EQ(FormatAddress({}, {}, {}, {}, {}, {}, {}, {}, true), QStringLiteral("г."));
    EXPECT_EQ(FormatAddress({}, {}, {}, {}, {}, {}, QStringLiteral("вход со двора"), {}, false),
              QStringLiteral("(вход со двора)"));
    // House "0" drops the letter as well.
    EXPECT_EQ(FormatAddress({}, QStringLiteral("Мира"), QStringLiteral("ул."), QStringLiteral("0"), QStringLiteral("б"),
                            {}, {}, {}, false),
              QStringLiteral("ул. Мира"));
    EXPECT_EQ(FormatAddress({}, QStringLiteral("---"), {}, QStringLiteral("7"), QStringLiteral("б"), {}, {},
                            QStringLiteral("--"), false),
              QStringLiteral("7/б"));
    EXPECT_EQ(FormatAddress({}, {}, {}, {}, {}, QStringLiteral("0"), {}, QStringLiteral("Центр"), false),
              QStringLiteral("Центр"));
}

// Counts below one give an empty text. The word form stays the same for 1 and 3.
TEST(FormatPhoneCount, Cases)
{
    EXPECT_EQ(FormatPhoneCount(0), QString());
    EXPECT_EQ(FormatPhoneCount(-2), QString());
    EXPECT_EQ(FormatPhoneCount(1), QStringLiteral("1 телефонов (смотри карточку организации или нажми пробел)"));
    EXPECT_EQ(FormatPhoneCount(3), QStringLiteral("3 телефонов (смотри карточку организации или нажми пробел)"));
}

// Numbers 1 to 7 run Monday to Sunday; anything else gives an empty text. The digit form accepts
// only a single digit in that range, so "12" gives nothing.
TEST(Weekdays, NamesAndDigits)
{
    EXPECT_EQ(GetWeekdayName(1), QStringLiteral("Понедельник"));
    EXPECT_EQ(GetWeekdayName(7), QStringLiteral("Воскресенье"));
    EXPECT_EQ(GetWeekdayName(0), QString());
    EXPECT_EQ(GetWeekdayName(8), QString());
    EXPECT_EQ(GetWeekdayNameOfDigit(QStringLiteral("3")), QStringLiteral("Среда"));
    EXPECT_EQ(GetWeekdayNameOfDigit(QStringLiteral("6")), QStringLiteral("Суббота"));
    EXPECT_EQ(GetWeekdayNameOfDigit(QStringLiteral("0")), QString());
    EXPECT_EQ(GetWeekdayNameOfDigit(QStringLiteral("8")), QString());
    EXPECT_EQ(GetWeekdayNameOfDigit(QStringLiteral("12")), QString());
    EXPECT_EQ(GetWeekdayNameOfDigit(QString()), QString());
}

// Fields are read at fixed positions, so the separator characters do not matter. A text too short
// for the time, or empty, gives ZeroDateTime, whose date is 30 December 1899.
TEST(ParseSqlDateTime, ReadsByPosition)
{
    EXPECT_EQ(ParseSqlDateTime(QStringLiteral("2006-05-17 08:30:00")), QDateTime(QDate(2006, 5, 17), QTime(8, 30, 0)));
    // The separators are not examined.
    EXPECT_EQ(ParseSqlDateTime(QStringLiteral("2006/05/17T08.30.05")), QDateTime(QDate(2006, 5, 17), QTime(8, 30, 5)));
    EXPECT_EQ(ParseSqlDateTime(QStringLiteral("2006-05-17")), ZeroDateTime());
    EXPECT_EQ(ParseSqlDateTime(QString()), ZeroDateTime());
    EXPECT_EQ(ZeroDateTime().date(), QDate(1899, 12, 30));
}

// A non-numeric field, month 13, 30 February, hour 25 and year 0 all throw Exception. The message
// quotes the two-character field that failed to parse.
TEST(ParseSqlDateTime, BadFieldsRaise)
{
    EXPECT_THROW(ParseSqlDateTime(QStringLiteral("2006-xx-17 08:30:00")), Exception);
    EXPECT_THROW(ParseSqlDateTime(QStringLiteral("2006-13-17 08:30:00")), Exception);
    EXPECT_THROW(ParseSqlDateTime(QStringLiteral("2006-02-30 08:30:00")), Exception);
    EXPECT_THROW(ParseSqlDateTime(QStringLiteral("2006-05-17 25:00:00")), Exception);
    EXPECT_THROW(ParseSqlDateTime(QStringLiteral("0000-05-17 10:00:00")), Exception);
    try {
        ParseSqlDateTime(QStringLiteral("2006-05-17 08:3x:00"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'3x' is not a valid integer value"));
    }
}

// The Russian short date and long time, whatever the user's locale (the C
// locale would write "17 May 2006").
TEST(DateTimeText, RussianDateAndTimeLeftOutAtMidnight)
{
    // Midnight leaves the time out, so ZeroDateTime shows only its date.
    for (const QLocale &locale :
         {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        TLocaleGuard guard(locale);
        EXPECT_EQ(DateTimeText(QDateTime(QDate(2006, 5, 17), QTime(0, 0))), QStringLiteral("17.05.2006"));
        EXPECT_EQ(DateTimeText(QDateTime(QDate(2006, 5, 17), QTime(8, 30, 5))), QStringLiteral("17.05.2006 08:30:05"));
        EXPECT_EQ(DateTimeText(QDateTime(QDate(2026, 12, 9), QTime(17, 4, 0))), QStringLiteral("09.12.2026 17:04:00"));
        EXPECT_EQ(DateTimeText(ZeroDateTime()), QStringLiteral("30.12.1899"));
    }
}

TEST(GetTodayIsoDate, TwoDigitMonthAndDayFromTheClock)
{
    // The hook replaces the clock; clearing it with an empty function returns to the real current
    // date.
    SetTodayHook([] { return QDate(2026, 1, 5); });
    EXPECT_EQ(GetTodayIsoDate(), QStringLiteral("2026-01-05"));
    SetTodayHook({});
    EXPECT_EQ(GetTodayIsoDate(), QDate::currentDate().toString(Qt::ISODate));
}

// ---- reading the catalogue

namespace {

// Address and telephone rows of one firm (cid 343, fid 7) in either dialect;
// MySQL tables are temporary so parallel tests never see each other's rows.
void CreateFirmTables(TZConnection &c, bool mysql)
{
    // Address 1 of firm 7 has a street type and a letter. Address 2 uses street 2, whose type id 9
    // has no street_type row. The region's short name is a placeholder, and the expected texts
    // show the long name. The phone rows give firm 7 one empty row with adr_id 0, one row for each
    // address, and one row for firm 8 that must never appear.
    const QString t = mysql ? QStringLiteral("create temporary table ") : QStringLiteral("create table ");
    scratch::Exec(
        c, {
               t + QStringLiteral("city (cid int, name varchar(60))"),
               t + QStringLiteral("street_name (cid int, id int, name varchar(60), strt_id int)"),
               t + QStringLiteral("street_type (id int, name_small varchar(20))"),
               t + QStringLiteral("city_region (cid int, id int, name_small varchar(20), name_big varchar(60))"),
               t + QStringLiteral("address (cid int, fid int, adr_id int, sfn varchar(60), cr_id int, strn_id int, "
                                  "house varchar(10), lit varchar(10), office varchar(10), ext varchar(60), "
                                  "order_post int, allinfo varchar(60))"),
               t + QStringLiteral("phone (cid int, fid int, adr_id int, allinfo varchar(60), code varchar(10), "
                                  "phone varchar(20), prior int)"),
               QStringLiteral("insert into city values (343, 'Екатеринбург')"),
               QStringLiteral("insert into street_name values (343, 1, 'Ленина', 1), (343, 2, 'Мира', 9)"),
               QStringLiteral("insert into street_type values (1, 'пр.')"),
               QStringLiteral("insert into city_region values (343, 1, '---', 'Ленинский')"),
               QStringLiteral("insert into address values (343, 7, 1, 'Ромашка', 1, 1, '5', 'а', '12', '', 1, ''),"
                              " (343, 7, 2, 'Ромашка', 1, 2, '3', '', '', '', 2, '')"),
               QStringLiteral("insert into phone values (343, 7, 0, '', '', '', 1),"
                              " (343, 7, 1, '222-33-44', '', '2223344', 1),"
                              " (343, 7, 2, '555-66-77', '', '5556677', 1),"
                              " (343, 8, 1, '111-11-11', '', '1111111', 1)"),
           });
}

void CheckCatalogueReads(TZConnection &c, bool network)
{
    // The deployment switch lasts for this scope and chooses between listing and counting
    // telephones.
    scratch::TDeployment deployment(network);
    TZReadOnlyQuery q(&c);
    // SQLHourGlass is set before the reads and checked after them, so the reads must leave it as
    // they found it; the query must also be closed on return.
    c.SQLHourGlass = true;
    EXPECT_EQ(LoadAddressText(q, 343, 7, 1, false), QStringLiteral("пр. Ленина 5/а, оф. 12, Ленинский"));
    EXPECT_EQ(LoadAddressText(q, 343, 7, 1, true),
              QStringLiteral("г. Екатеринбург, пр. Ленина 5/а, оф. 12, Ленинский"));
    EXPECT_TRUE(c.SQLHourGlass);
    EXPECT_FALSE(q.Active());
    // The street type row is missing: only the type is left out.
    EXPECT_EQ(LoadAddressText(q, 343, 7, 2, false), QStringLiteral("Мира 3, Ленинский"));
    EXPECT_EQ(LoadAddressText(q, 343, 7, 2, true), QStringLiteral("г. Екатеринбург, Мира 3, Ленинский"));

    // Firm-wide rows count for every address; the empty text is skipped.
    const QString both = LoadPhonesText(343, 7, 0, q);
    EXPECT_FALSE(q.Active());
    const QString one = LoadPhonesText(343, 7, 1, q);
    const QString none = LoadPhonesText(343, 9, 0, q);
    EXPECT_EQ(none, QString());
    if (network) {
        EXPECT_EQ(both, FormatPhoneCount(3));
        EXPECT_EQ(one, FormatPhoneCount(2));
    } else {
        EXPECT_EQ(both, QStringLiteral("222-33-44, 555-66-77"));
        EXPECT_EQ(one, QStringLiteral("222-33-44"));
    }
}

} // namespace

TEST(CatalogueTexts, LocalVersion)
{
    QTemporaryDir dir;
    auto c = scratch::OpenScratchSqlite(dir);
    CreateFirmTables(*c, false);
    CheckCatalogueReads(*c, false);
}

TEST(CatalogueTexts, NetworkVersion)
{
    // The network case runs only where REQUIRE_MYSQL lets it, against temporary tables.
    REQUIRE_MYSQL();
    auto c = scratch::OpenScratchMysql();
    CreateFirmTables(*c, true);
    CheckCatalogueReads(*c, true);
}

TEST(CatalogueTexts, OnlyEmptyTelephoneTextsGiveNothingInBothVersions)
{
    QTemporaryDir dir;
    auto c = scratch::OpenScratchSqlite(dir);
    CreateFirmTables(*c, false);
    // Firm 5 has only an empty telephone text. One SQLite query is reused under both deployments,
    // and each must give an empty text rather than a count or a comma.
    c->ExecuteDirect(QStringLiteral("insert into phone values (343, 5, 0, '', '', '', 1)"));
    TZReadOnlyQuery q(c.get());
    for (bool network : {false, true}) {
        scratch::TDeployment deployment(network);
        EXPECT_EQ(LoadPhonesText(343, 5, 0, q), QString());
    }
}

TEST(CatalogueTexts, SampleCatalogueSameInBothDeployments)
{
    REQUIRE_MYSQL();
    auto local = scratch::OpenSqlite(testenv::SampleCatalogue());
    auto network = scratch::OpenMysql(testenv::Mysql().catalogue);
    TZReadOnlyQuery lq(local.get());
    TZReadOnlyQuery nq(network.get());
    // The first 60 addresses of the sample catalogue are the keys, read from the SQLite copy and
    // looked up in both databases.
    lq.SetSQL(QStringLiteral("select cid, fid, adr_id from address order by cid, fid, adr_id limit 60"));
    lq.Open();
    struct TKey {
        int cid, fid, adr;
    };
    QList<TKey> keys;
    for (; !lq.Eof(); lq.Next())
        keys.append({lq.FieldByName(QStringLiteral("cid")).AsInteger(),
                     lq.FieldByName(QStringLiteral("fid")).AsInteger(),
                     lq.FieldByName(QStringLiteral("adr_id")).AsInteger()});
    ASSERT_FALSE(keys.isEmpty());
    int withPhones = 0;
    for (const TKey &k : keys) {
        QString localAddress, localPhones, networkAddress, networkPhones;
        {
            scratch::TDeployment d(false);
            localAddress = LoadAddressText(lq, k.cid, k.fid, k.adr, true);
            localPhones = LoadPhonesText(k.cid, k.fid, k.adr, lq);
        }
        {
            scratch::TDeployment d(true);
            networkAddress = LoadAddressText(nq, k.cid, k.fid, k.adr, true);
            networkPhones = LoadPhonesText(k.cid, k.fid, k.adr, nq);
        }
        EXPECT_EQ(localAddress, networkAddress);
        EXPECT_TRUE(localAddress.startsWith(QStringLiteral("г.")));
        EXPECT_EQ(localPhones.isEmpty(), networkPhones.isEmpty());
        if (localPhones.isEmpty())
            continue;
        ++withPhones;
        // The same rows are counted on either database.
        scratch::TDeployment d(true);
        EXPECT_EQ(LoadPhonesText(k.cid, k.fid, k.adr, lq), networkPhones);
        EXPECT_TRUE(
            networkPhones.endsWith(QStringLiteral(" телефонов (смотри карточку организации или нажми пробел)")));
    }
    // At least one address must have telephones, or the phone comparisons above never ran.
    EXPECT_GT(withPhones, 0);
}
