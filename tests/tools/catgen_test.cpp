// The sample catalogue keeps the key and value conventions the program's
// queries rely on, and its two forms hold the same rows.
#include "catgen/catgen.h"
#include "data/codec.h"
#include "data/connection.h"
#include "data/query.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Tables whose rows each belong to a firm through (cid, fid) and to one of its addresses through
// adr_id. Two tests loop over this list, so a table added here is checked for orphan keys and for
// holding adr_id=0 rows.
const char *const kChildTables[] = {"good", "phone", "people", "attr", "discount", "transport", "web", "wt"};

// Read-only handle on one SQLite file, used to query a generated catalogue. Each query prepares,
// steps and finalizes its own statement, so no state is kept between calls; the destructor closes
// the handle.
class Db
{
public:
    explicit Db(const QString &path)
    {
        // With SQLITE_OPEN_READONLY a missing file fails to open instead of being created empty.
        // The error is thrown with the path, so the test stops there.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
    }
    ~Db() { sqlite3_close(m_db); }

    // First column of every row, as bytes (NULL as an empty array).
    QList<QByteArray> Column(const QByteArray &sql) const
    {
        sqlite3_stmt *stmt = nullptr;
        // A length of -1 makes SQLite read up to the terminating NUL, which QByteArray::constData
        // provides. Only the first statement in the text is compiled.
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(m_db)) + " in " + sql.toStdString());
        QList<QByteArray> out;
        // Stepping ends at the first result that is not a row, so only the rows read before it are
        // returned. column_text is called before column_bytes so the byte count is of the text
        // form; numbers such as count(*) come back as decimal digits.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.append(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                  sqlite3_column_bytes(stmt, 0)));
        // Releases the statement before the rows are returned, on the success path.
        sqlite3_finalize(stmt);
        return out;
    }
    // First column of the first row, or an empty array when the query gives no rows. For example,
    // length(db_date) comes back as the bytes "19".
    QByteArray Text(const QByteArray &sql) const
    {
        const auto c = Column(sql);
        return c.isEmpty() ? QByteArray() : c.first();
    }
    // Parses that text as an integer. An empty result or a NULL such as sum(cnt) over no rows
    // reads as 0.
    long long Count(const QByteArray &sql) const { return Text(sql).toLongLong(); }

private:
    sqlite3 *m_db = nullptr;
};

// Converts a UTF-16 literal to Windows-1251 bytes, the form the catalogue stores, so expected
// names compare byte for byte with column values.
QByteArray Cp(const char16_t *text)
{
    return ToCp1251(QString::fromUtf16(text));
}

// Whole file contents, or an empty array when the file cannot be opened.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CatalogueGenerator, KeysPointToExistingRows)
{
    const Db db(testenv::SampleCatalogue());
    // The row count of good equals the default CatalogueOptions goods count, which ties the sample
    // to default options.
    EXPECT_EQ(db.Count("select count(*) from good"), CatalogueOptions().goods);

    // For each child table: at least one row, every row's (cid, fid) names a firm, and any nonzero
    // adr_id names an address of that same firm.
    for (const char *t : kChildTables) {
        SCOPED_TRACE(t);
        const QByteArray table(t);
        EXPECT_GT(db.Count("select count(*) from " + table), 0);
        EXPECT_EQ(db.Count("select count(*) from " + table +
                           " x where not exists (select 1 from "
                           "firm f where f.cid=x.cid and f.fid=x.fid)"),
                  0);
        // adr_id is 0 (every address) or one address of the firm.
        EXPECT_EQ(db.Count("select count(*) from " + table +
                           " x where x.adr_id<>0 and not exists "
                           "(select 1 from address a where a.cid=x.cid and a.fid=x.fid and "
                           "a.adr_id=x.adr_id)"),
                  0);
    }
    // Every address belongs to a firm.
    EXPECT_EQ(db.Count("select count(*) from address a where not exists (select 1 from firm f "
                       "where f.cid=a.cid and f.fid=a.fid)"),
              0);
    // The converse holds too: every firm has at least one address.
    EXPECT_EQ(db.Count("select count(*) from firm f where not exists (select 1 from address a "
                       "where f.cid=a.cid and f.fid=a.fid)"),
              0);
    // adr_id 0 means "every address" in the child tables, so real addresses must start above zero.
    EXPECT_EQ(db.Count("select count(*) from address where adr_id<=0"), 0);
    // Each micro-region link needs both its address and its city micro-region to exist.
    EXPECT_EQ(db.Count("select count(*) from address_micro_region x where not exists (select 1 "
                       "from address a where a.cid=x.cid and a.fid=x.fid and a.adr_id=x.adr_id) "
                       "or not exists (select 1 from city_micro_region m where m.cid=x.cid and "
                       "m.id=x.cmr_id)"),
              0);
    // Each address needs its city, its street name and its city region, each looked up within the
    // same cid.
    EXPECT_EQ(db.Count("select count(*) from address a where not exists (select 1 from city y "
                       "where y.cid=a.cid) or not exists (select 1 from street_name s where "
                       "s.cid=a.cid and s.id=a.strn_id) or not exists (select 1 from city_region r "
                       "where r.cid=a.cid and r.id=a.cr_id)"),
              0);
    // The (gid, super_id) pair of each good must be a row of wgroup.
    EXPECT_EQ(db.Count("select count(*) from good g where not exists (select 1 from wgroup w "
                       "where w.gid=g.gid and w.super_id=g.super_id)"),
              0);
    // Grouping by the key with having count(*)>1 yields one row per duplicated key, so a count of
    // zero means (cid, id) is unique in good.
    EXPECT_EQ(db.Count("select count(*) from (select cid,id from good group by cid,id having "
                       "count(*)>1)"),
              0);
    // The same check makes (cid, fid, adr_id) unique in address.
    EXPECT_EQ(db.Count("select count(*) from (select cid,fid,adr_id from address group by "
                       "cid,fid,adr_id having count(*)>1)"),
              0);
}

TEST(CatalogueGenerator, CountersMatchTheRows)
{
    const Db db(testenv::SampleCatalogue());
    // Each good_cnt row must equal the number of goods in its city. The next check adds the
    // converse: every city with goods has a row.
    EXPECT_EQ(db.Count("select count(*) from good_cnt c where cnt<>(select count(*) from good g "
                       "where g.cid=c.cid)"),
              0);
    EXPECT_EQ(db.Count("select count(*) from (select distinct cid from good) g where not exists "
                       "(select 1 from good_cnt c where c.cid=g.cid)"),
              0);
    // The same pair of checks, per city and goods group, against good_gid_cnt.
    EXPECT_EQ(db.Count("select count(*) from good_gid_cnt c where cnt<>(select count(*) from good "
                       "g where g.cid=c.cid and g.gid=c.gid)"),
              0);
    EXPECT_EQ(db.Count("select count(*) from (select distinct cid,gid from good) g where not "
                       "exists (select 1 from good_gid_cnt c where c.cid=g.cid and c.gid=g.gid)"),
              0);
    // Each firm_cnt row must match its city's firm count.
    EXPECT_EQ(db.Count("select count(*) from firm_cnt c where cnt<>(select count(*) from firm f "
                       "where f.cid=c.cid)"),
              0);
    // Each row matches its city and the sums equal the totals. Therefore no city with firms or
    // goods can be missing a counter row.
    EXPECT_EQ(db.Count("select sum(cnt) from firm_cnt"), db.Count("select count(*) from firm"));
    EXPECT_EQ(db.Count("select sum(cnt) from good_cnt"), db.Count("select count(*) from good"));
    // A city with organisations but no goods still has its tree node.
    EXPECT_GT(db.Count("select count(*) from city y where not exists (select 1 from good_cnt c "
                       "where c.cid=y.cid) and exists (select 1 from firm f where f.cid=y.cid)"),
              0);
}

TEST(CatalogueGenerator, CitiesAndTextsAreWindows1251)
{
    const Db db(testenv::SampleCatalogue());
    // Text returns raw bytes, so the comparison below is in Windows-1251. FromCp1251 is then
    // checked to turn those bytes back into the same string.
    const QByteArray ekb = db.Text("select name from city where cid=343");
    EXPECT_EQ(ekb, Cp(u"Екатеринбург"));
    EXPECT_EQ(FromCp1251(ekb), QString::fromUtf16(u"Екатеринбург"));
    // Each listed city code must have exactly one city row; << prints the failing code.
    for (int cid : {343, 351, 3452, 3435, 3439, 34392})
        EXPECT_EQ(db.Count("select count(*) from city where cid=" + QByteArray::number(cid)), 1) << cid;
    // Single bytes: the name is one byte per letter.
    EXPECT_EQ(ekb.size(), 12);
    // update_firm must have the shape 'YYYY-MM-DD hh:mm:ss'. The glob character classes check the
    // shape digit by digit, not whether the date exists.
    EXPECT_EQ(db.Count("select count(*) from firm where update_firm not glob "
                       "'[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"),
              0);
    // 19 is the length of 'YYYY-MM-DD hh:mm:ss': 10 for the date, 1 space, 8 for the time.
    EXPECT_EQ(db.Text("select length(db_date) from db_date"), "19");
    // Discount start and end are dates alone, 'YYYY-MM-DD'.
    EXPECT_EQ(db.Count("select count(*) from discount where start_date not glob "
                       "'[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]' or end_date not glob "
                       "'[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'"),
              0);
    // The four time columns of wt may be NULL, but any value must be 'hh:mm:ss'. The column name
    // is pasted into the SQL, and << names the failing column.
    for (const char *col : {"sw", "ew", "sb", "eb"})
        EXPECT_EQ(db.Count(QByteArray("select count(*) from wt where ") + col + " is not null and " + col +
                           " not glob '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'"),
                  0)
            << col;
}

TEST(CatalogueGenerator, HardCasesArePresent)
{
    const Db db(testenv::SampleCatalogue());
    // Rows for every address of a firm, and firms with several addresses.
    for (const char *t : kChildTables)
        EXPECT_GT(db.Count(QByteArray("select count(*) from ") + t + " where adr_id=0"), 0) << t;
    // Besides whole-firm rows, some goods are tied to one particular address.
    EXPECT_GT(db.Count("select count(*) from good where adr_id<>0"), 0);
    // At least one firm has three or more addresses.
    EXPECT_GT(db.Count("select count(*) from (select cid,fid from address group by cid,fid "
                       "having count(*)>=3)"),
              0);
    // The whole-city district comes first in every city; micro-districts "--".
    EXPECT_EQ(db.Count("select count(*) from city y where (select name_small from city_region r "
                       "where r.cid=y.cid order by id limit 1) is not '---'"),
              0);
    // A micro-district named exactly '--' exists. The next check adds names that contain '--'
    // inside a longer name.
    EXPECT_GT(db.Count("select count(*) from city_micro_region where name='--'"), 0);
    EXPECT_GT(db.Count("select count(*) from city_micro_region where name like '%--%' and "
                       "name<>'--'"),
              0);
    // Streets without a type row, named "--", with an empty type; NULL parts.
    EXPECT_GT(db.Count("select count(*) from address a, street_name s where a.cid=s.cid and "
                       "a.strn_id=s.id and not exists (select 1 from street_type t where "
                       "t.id=s.strt_id)"),
              0);
    // A street named '--' is used by some address.
    EXPECT_GT(db.Count("select count(*) from address a, street_name s where a.cid=s.cid and "
                       "a.strn_id=s.id and s.name='--'"),
              0);
    // A street whose type row exists but has an empty short name; this differs from the missing
    // type row checked above.
    EXPECT_GT(db.Count("select count(*) from address a, street_name s, street_type t where "
                       "a.cid=s.cid and a.strn_id=s.id and s.strt_id=t.id and t.name_small=''"),
              0);
    // NULL house and house '0' are separate cases, and both must occur.
    EXPECT_GT(db.Count("select count(*) from address where house is null"), 0);
    EXPECT_GT(db.Count("select count(*) from address where house='0'"), 0);
    // Some address has no office.
    EXPECT_GT(db.Count("select count(*) from address where office is null"), 0);
    // Characters that need escaping, in firm names and goods.
    for (const char *pattern : {"*'*", "*\"*", "*\\*", "*%*", "*_*"}) {
        // Each pattern puts one special character between glob wildcards. Single quotes are
        // doubled to stay inside the SQL literal, so "*'*" becomes '*''*'. In glob, % and _ match
        // only themselves, unlike in LIKE.
        EXPECT_GT(db.Count(QByteArray("select count(*) from address where sfn glob '") +
                           QByteArray(pattern).replace("'", "''") + "'"),
                  0)
            << pattern;
    }
    // '' inside the literal is one quote, so this looks for goods whose name contains a single
    // quote.
    EXPECT_GT(db.Count("select count(*) from good where name glob '*''*'"), 0);
    // The C++ "\\" is one backslash, giving the pattern *\* for a literal backslash.
    EXPECT_GT(db.Count("select count(*) from good where name glob '*\\*'"), 0);
    // char(13,10) is a CR LF pair, so some goods names span lines with Windows line ends.
    EXPECT_GT(db.Count("select count(*) from good where instr(name, char(13,10))>0"), 0);
    // Ё and ё, and names in capitals.
    EXPECT_GT(db.Count("select count(*) from good where instr(cast(name as blob), x'A8')>0"), 0);
    // Casting to blob makes instr search bytes rather than text.
    EXPECT_GT(db.Count("select count(*) from good where instr(cast(name as blob), x'B8')>0"), 0);
    // The same byte search in firm names (address.sfn).
    EXPECT_GT(db.Count("select count(*) from address where instr(cast(sfn as blob), x'A8')>0"), 0);
    // Working times: round the clock, every day, past midnight, breaks.
    EXPECT_GT(db.Count("select count(*) from wt where AllTimes='1'"), 0);
    // Open every day, but with set hours.
    EXPECT_GT(db.Count("select count(*) from wt where AllDays='1' and AllTimes<>'1'"), 0);
    // sw>ew compares 'hh:mm:ss' text. This orders like times because the fields are zero-padded
    // and fixed width, as checked in the previous test, so it finds hours that run past midnight.
    EXPECT_GT(db.Count("select count(*) from wt where sw>ew and AllTimes<>'1'"), 0);
    // Breaks are present and have a start before their end.
    EXPECT_GT(db.Count("select count(*) from wt where NoBreaks<>'1' and sb<eb"), 0);
    // Some wt rows have neither break time.
    EXPECT_GT(db.Count("select count(*) from wt where sb is null and eb is null"), 0);
    // Discounts current for decades, expired ones, open-ended promotions.
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    // The current date is taken at run time. Comparing 'yyyy-MM-dd' strings orders them like
    // dates, so this finds a 'd' discount whose range covers today.
    EXPECT_GT(db.Count("select count(*) from discount where tp='d' and start_date<='" + today + "' and end_date>='" +
                       today + "'"),
              0);
    // A 'd' discount that has already ended.
    EXPECT_GT(db.Count("select count(*) from discount where tp='d' and end_date<'" + today + "'"), 0);
    EXPECT_GT(db.Count("select count(*) from discount where tp='a' and end_date='2100-01-01'"), 0);
    // An 'a' row without the 2100-01-01 end date that has not ended yet.
    EXPECT_GT(db.Count("select count(*) from discount where tp='a' and end_date<>'2100-01-01' "
                       "and end_date>='" +
                       today + "'"),
              0);
    // Some discount has a type other than 'a' and 'd'.
    EXPECT_GT(db.Count("select count(*) from discount where tp not in ('a','d')"), 0);
    // Telephones: mobile, eleven digits, empty code, empty shown text.
    EXPECT_GT(db.Count("select count(*) from phone where length(code||phone)=10 and "
                       "substr(code,1,1)='9'"),
              0);
    // Code plus number together make eleven digits.
    EXPECT_GT(db.Count("select count(*) from phone where length(code||phone)=11"), 0);
    // With an empty code, cid is joined to the number instead; || turns the integer cid into text.
    EXPECT_GT(db.Count("select count(*) from phone where code='' and length(cid||phone)=10"), 0);
    // Some phone rows have an empty shown text.
    EXPECT_GT(db.Count("select count(*) from phone where allinfo=''"), 0);
    // Hidden staff and web rows; every kind of web row.
    EXPECT_GT(db.Count("select count(*) from people where visible='0'"), 0);
    // A hidden web row; the loop below needs a visible row of each listed tp.
    EXPECT_GT(db.Count("select count(*) from web where visible='0'"), 0);
    for (const char *tp : {"w", "e", "i", "x"})
        EXPECT_GT(db.Count(QByteArray("select count(*) from web where visible='1' and tp='") + tp + "'"), 0) << tp;
    // Prices in every currency, and prices on request.
    for (const char *cur : {"rubl", "doll", "euro"})
        EXPECT_GT(db.Count(QByteArray("select count(*) from good where cur='") + cur + "'"), 0);
    // Some goods have price 0.
    EXPECT_GT(db.Count("select count(*) from good where price=0"), 0);
    // Every good whose currency is neither 'doll' nor 'euro', rubl included, has price equal to
    // price_rub.
    EXPECT_EQ(db.Count("select count(*) from good where cur not in ('doll','euro') and "
                       "price<>price_rub"),
              0);
    // Firms with no goods, and firm colours of the network version.
    EXPECT_GT(db.Count("select count(*) from firm f where not exists (select 1 from good g where "
                       "g.cid=f.cid and g.fid=f.fid)"),
              0);
    // Both org values 1 and 2 occur among firms.
    EXPECT_GT(db.Count("select count(*) from firm where org=1"), 0);
    EXPECT_GT(db.Count("select count(*) from firm where org=2"), 0);
}

TEST(CatalogueGenerator, BannersAreHexJpegPictures)
{
    const Db db(testenv::SampleCatalogue());
    // Each banner is stored as hex text in files.body under prefix 'banner'.
    for (const char *name : {"m1.jpg", "m2.jpg"}) {
        const QList<QByteArray> rows =
            db.Column(QByteArray("select body from files where prefix='banner' and name='") + name + "'");
        // ASSERT ends the test on a wrong row count, so rows.first() is never reached on an empty
        // list.
        ASSERT_EQ(rows.size(), 1) << name;
        const QByteArray hex = rows.first();
        // The hex must be uppercase.
        EXPECT_EQ(hex, hex.toUpper());
        const QByteArray bytes = QByteArray::fromHex(hex);
        // Every JPEG file begins with the bytes FF D8.
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
        // Decoding the picture checks the whole body, not just its first bytes.
        const QImage image = QImage::fromData(bytes, "JPG");
        EXPECT_FALSE(image.isNull()) << name;
    }
}

TEST(CatalogueGenerator, SameOptionsGiveIdenticalFiles)
{
    QTemporaryDir dir;
    // 700 goods with every other option left at its default.
    CatalogueOptions small;
    small.goods = 700;
    auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    // Two runs with the same options must give byte-identical files, so the output depends only on
    // the options, the seed included.
    WriteSqliteCatalogue(path("a.dat"), small);
    WriteSqliteCatalogue(path("b.dat"), small);
    EXPECT_EQ(ReadAll(path("a.dat")), ReadAll(path("b.dat")));
    // The MySQL script is checked the same way, with the same three database names.
    WriteMysqlScript(path("a.sql"), small, u"m"_qs, u"c"_qs, u"s"_qs);
    WriteMysqlScript(path("b.sql"), small, u"m"_qs, u"c"_qs, u"s"_qs);
    EXPECT_EQ(ReadAll(path("a.sql")), ReadAll(path("b.sql")));
    // The script must start with this comment and set the client character set to cp1251.
    EXPECT_TRUE(ReadAll(path("a.sql")).startsWith("-- Sample catalogue, Windows-1251.\nSET NAMES cp1251;"));

    CatalogueOptions other = small;
    // Changing only the seed must change the file while the goods count stays at 700.
    other.seed += 1;
    WriteSqliteCatalogue(path("c.dat"), other);
    EXPECT_NE(ReadAll(path("a.dat")), ReadAll(path("c.dat")));
    EXPECT_EQ(Db(path("c.dat")).Count("select count(*) from good"), 700);

    // Rewriting an existing file replaces it.
    WriteSqliteCatalogue(path("a.dat"), other);
    // After rewriting a.dat with the other options, a.dat matches c.dat byte for byte.
    EXPECT_EQ(ReadAll(path("a.dat")), ReadAll(path("c.dat")));
}

TEST(CatalogueGenerator, OptionsShapeTheCatalogue)
{
    QTemporaryDir dir;
    // Zero goods and no prd column.
    CatalogueOptions none;
    none.goods = 0;
    none.firmPrd = false;
    const QString path = dir.filePath(u"none.dat"_qs);
    WriteSqliteCatalogue(path, none);
    const Db db(path);
    EXPECT_EQ(db.Count("select count(*) from good"), 0);
    // With no goods, good_cnt has no rows either.
    EXPECT_EQ(db.Count("select count(*) from good_cnt"), 0);
    // Firms are still generated.
    EXPECT_GT(db.Count("select count(*) from firm"), 0);
    EXPECT_EQ(db.Count("select count(*) from pragma_table_info('firm') where name='prd'"), 0);
    EXPECT_EQ(Db(testenv::SampleCatalogue()).Count("select count(*) from pragma_table_info('firm') where name='prd'"),
              1);

    CatalogueOptions badDate;
    // Month 13 is invalid. The write must throw and leave no file behind.
    badDate.dbDate = u"2026-13-01"_qs;
    EXPECT_THROW(WriteSqliteCatalogue(dir.filePath(u"bad.dat"_qs), badDate), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"bad.dat"_qs)));
    // A catalogue database name containing a backtick must be refused with an exception.
    EXPECT_THROW(WriteMysqlScript(dir.filePath(u"bad.sql"_qs), CatalogueOptions(), u"m"_qs,
                                  u"c`; drop database x; --"_qs, u"s"_qs),
                 std::runtime_error);
    // Missing parent folders are not created; the write throws instead.
    EXPECT_THROW(WriteSqliteCatalogue(dir.filePath(u"no/such/folder/x.dat"_qs), CatalogueOptions()),
                 std::runtime_error);
}

TEST(CatalogueGenerator, CommandLineReportsErrors)
{
    QTemporaryDir dir;
    QProcess p;
    // TREVIN_GENCAT holds the path of the generator program. A goods count that is not a number
    // must fail with a message naming --goods.
    p.start(QStringLiteral(TREVIN_GENCAT), {u"--goods"_qs, u"many"_qs});
    // Waits up to 30 seconds; ASSERT stops the test if the program has not finished by then.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("--goods"));

    p.start(QStringLiteral(TREVIN_GENCAT), {u"--goods"_qs, u"50"_qs});
    ASSERT_TRUE(p.waitForFinished(30000));
    // A valid goods count alone still fails, since no SQLite output is given.
    EXPECT_NE(p.exitCode(), 0); // no --sqlite

    const QString db = dir.filePath(u"cli.dat"_qs);
    const QString sql = dir.filePath(u"cli.sql"_qs);
    // Both outputs are written in one run.
    p.start(QStringLiteral(TREVIN_GENCAT), {u"--sqlite"_qs, db, u"--mysql-script"_qs, sql, u"--goods"_qs, u"50"_qs});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(Db(db).Count("select count(*) from good"), 50);
    // With no database names given, the script uses trevin_cat.
    EXPECT_TRUE(ReadAll(sql).contains("USE `trevin_cat`;"));

    p.start(QStringLiteral(TREVIN_GENCAT), {u"--sqlite"_qs, dir.filePath(u"missing/x.dat"_qs), u"--goods"_qs, u"5"_qs});
    ASSERT_TRUE(p.waitForFinished(30000));
    // An unwritable output path must give exit code 1 and a message.
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_FALSE(p.readAllStandardError().isEmpty());
}

// An account anyone could log in as, or one the program could not log in
// as, is refused before anything is written; a Cyrillic password is sound.
TEST(CatalogueGenerator, CommandLineRefusesUnsafeAccounts)
{
    // Each case adds account options to a valid command line. It expects a refusal whose message
    // contains why, or success when why is empty.
    const struct {
        QStringList account;
        const char *why; // part of the message; empty when the account is made
    } cases[] = {
        {{u"--user"_qs, u"reader"_qs}, "--password"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, QString()}, "--password"},
        {{u"--user"_qs, u"用户"_qs, u"--password"_qs, u"secret"_qs}, "ASCII"},
        {{u"--user"_qs, u"читатель"_qs, u"--password"_qs, u"secret"_qs}, "ASCII"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u"密码密码"_qs}, "Windows-1251"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u"pass\nword"_qs}, "line break"},
        {{u"--user"_qs, QString()}, "needs an account name"},
        {{u"--user"_qs, u" reader "_qs, u"--password"_qs, u"secret"_qs}, "read back"},
        {{u"--user"_qs, u"'reader'"_qs, u"--password"_qs, u"secret"_qs}, "read back"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u" secret "_qs}, "read back"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u"\"secret\""_qs}, "read back"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u"secret\u00A0"_qs}, "read back"},
        {{u"--user"_qs, u"reader"_qs, u"--password"_qs, u"пар оль"_qs}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.account.join(u' ').toStdString());
        // A fresh folder per case keeps files from one case from satisfying another case's
        // existence check.
        QTemporaryDir dir;
        const QString db = dir.filePath(u"a.dat"_qs), sql = dir.filePath(u"a.sql"_qs);
        QProcess p;
        p.start(QStringLiteral(TREVIN_GENCAT),
                QStringList{u"--sqlite"_qs, db, u"--mysql-script"_qs, sql, u"--goods"_qs, u"5"_qs} + c.account);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray error = p.readAllStandardError();
        // Only the last case has an empty why, so it is the one accepted account.
        const bool refused = *c.why != 0;
        EXPECT_EQ(p.exitCode() != 0, refused) << error.constData();
        // contains("") is always true, so for the accepted case only the exit code and the files
        // are checked.
        EXPECT_TRUE(error.contains(c.why)) << error.constData();
        // A refused account leaves neither file; an accepted one leaves at least one.
        EXPECT_EQ(QFile::exists(db) || QFile::exists(sql), !refused);
    }
    // The library call alone also throws for a user with no password.
    CatalogueOptions open;
    open.mysqlUser = u"reader"_qs;
    QTemporaryDir dir;
    EXPECT_THROW(WriteMysqlScript(dir.filePath(u"open.sql"_qs), open, u"m"_qs, u"c"_qs, u"s"_qs), std::runtime_error);
}

// Runs the mariadb client; returns its standard output (Windows-1251). As
// the test user, whose failures fail the test, unless user is given.
QByteArray RunClient(const QStringList &extra, const QByteArray &input, int *exitCode, const QString &user = {},
                     const QString &password = {})
{
    // Server address and test account come from the test environment.
    const testenv::MysqlServer s = testenv::Mysql();
    // Uses the mariadb client, or mysql when mariadb is not found.
    QString program = QStandardPaths::findExecutable(u"mariadb"_qs);
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(u"mysql"_qs);
    QProcess p;
    // cp1251 makes output bytes comparable with SQLite values. --batch with --skip-column-names
    // prints tab-separated rows with no header, so a count comes back as digits and a newline. The
    // password is joined to -p with no space.
    QStringList args = {u"--default-character-set=cp1251"_qs,
                        u"--batch"_qs,
                        u"--skip-column-names"_qs,
                        u"-h"_qs + s.host,
                        u"-P"_qs + QString::number(s.port),
                        u"-u"_qs + (user.isEmpty() ? s.user : user),
                        u"-p"_qs + (user.isEmpty() ? s.password : password)};
    p.start(program, args + extra);
    // SQL given as input goes to the client's standard input. Closing the write channel sends end
    // of input so the client finishes.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(300000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Only test-account failures fail the test. Calls with another account expect some refusals
    // and read exitCode instead.
    if (*exitCode != 0 && user.isEmpty())
        ADD_FAILURE() << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

TEST(CatalogueGenerator, MysqlScriptLoadsTheSameRows)
{
    // Skips the test when no server is available.
    REQUIRE_MYSQL();
    QTemporaryDir dir;
    CatalogueOptions options;
    options.goods = 1500;
    const QString script = dir.filePath(u"load.sql"_qs);
    const QString file = dir.filePath(u"load.dat"_qs);
    CatalogueStats stats;
    WriteSqliteCatalogue(file, options);
    // stats receives, per table, the number of rows the script inserts.
    WriteMysqlScript(script, options, u"generator_master"_qs, u"generator_cat"_qs, u"generator_stat"_qs, &stats);
    int rc = 0;
    // The script is loaded as the test account.
    RunClient({}, ReadAll(script), &rc);
    ASSERT_EQ(rc, 0);

    const Db db(file);
    // For each table, the server count, the SQLite count and the stats count must all agree.
    for (const auto &[table, rows] : stats) {
        const QByteArray t = QByteArray::fromStdString(table);
        const QByteArray out =
            RunClient({u"-e"_qs, u"select count(*) from generator_cat."_qs + QString::fromLatin1(t)}, {}, &rc);
        EXPECT_EQ(out.trimmed().toLongLong(), db.Count("select count(*) from " + t)) << table;
        EXPECT_EQ(rows, db.Count("select count(*) from " + t)) << table;
    }
    EXPECT_EQ(RunClient({u"-e"_qs, u"select name from generator_cat.city where cid=343"_qs}, {}, &rc).trimmed(),
              Cp(u"Екатеринбург"));
    EXPECT_EQ(RunClient({u"-e"_qs, u"select db from generator_master.current_db"_qs}, {}, &rc).trimmed(),
              "generator_cat");
    // Same texts byte for byte, quotes and backslashes included.
    const QByteArray names = RunClient(
        {u"--raw"_qs, u"-e"_qs, u"select sfn from generator_cat.address order by cid,fid,adr_id"_qs}, {}, &rc);
    // --raw stops the client from escaping backslashes and other special characters. The server
    // output should then be the SQLite values each followed by a newline.
    QByteArray expected;
    for (const QByteArray &n : db.Column("select sfn from address order by cid,fid,adr_id"))
        expected += n + '\n';
    EXPECT_EQ(names, expected);
    // Network types: keys 64 or 32 bits as the result fields expect, times and dates.
    const QByteArray types =
        RunClient({u"-e"_qs, u"select concat(table_name,'.',column_name,'=',data_type) from "
                             "information_schema.columns where table_schema='generator_cat' and "
                             "column_name in ('cid','fid','adr_id','gid','sw','end_date','update_firm',"
                             "'price','prd') order by 1"_qs},
                  {}, &rc);
    // Each expected "table.column=type" is followed by a newline, so it must match a whole output
    // row.
    for (const char *t :
         {"good.cid=bigint", "good.fid=bigint", "good.adr_id=int", "good.gid=int", "good.price=double", "wt.sw=time",
          "discount.end_date=date", "firm.update_firm=datetime", "firm.prd=int", "address.adr_id=int"})
        EXPECT_TRUE(types.contains(QByteArray(t) + '\n')) << t;
    // Times come back through the format the card uses.
    EXPECT_EQ(RunClient({u"-e"_qs, u"select count(*) from generator_cat.wt where "
                                   "date_format(sw,'%H:%i:%S') is null and sw is not null"_qs},
                        {}, &rc)
                  .trimmed(),
              "0");

    // The month-table template creates a table the statistics insert fits.
    const QByteArray format =
        RunClient({u"--raw"_qs, u"-e"_qs, u"select format from generator_stat.format where id=1"_qs}, {}, &rc);
    // The template names its table with the `DB_NAME` placeholder, which is replaced by the month
    // table's full name.
    ASSERT_TRUE(format.contains("`DB_NAME`"));
    QByteArray create = format.trimmed();
    create.replace("`DB_NAME`", "generator_stat.s2026_12");
    // The template runs twice before the insert. The client stops at the first error, so rc=0
    // means the create tolerates an existing table and the insert fits its columns.
    RunClient({},
              create + ";\n" + create +
                  ";\ninsert into generator_stat.s2026_12 "
                  "(source,fid,city,sid,gid,dt,firm) values ('trevin',1,'city_343','0','0',now(),'');\n",
              &rc);
    EXPECT_EQ(rc, 0);
    // Removes the three databases, run as the test account.
    RunClient({},
              "drop database generator_cat; drop database generator_master; "
              "drop database generator_stat;",
              &rc);
}

// A server whose mode reads backslashes and double quotes otherwise loads
// the same catalogue, and makes the account the program logs in as.
TEST(CatalogueGenerator, MysqlScriptLoadsTheSameUnderAnyServerMode)
{
    REQUIRE_MYSQL();
    QTemporaryDir dir;
    CatalogueOptions options;
    options.goods = 300;
    options.mysqlUser = u"modes_reader"_qs;
    // The password holds a quote, a backslash, double quotes and Cyrillic letters, all affected by
    // the server mode or by cp1251.
    options.mysqlPassword = u"it's \\ \"пароль\""_qs;
    const QString script = dir.filePath(u"modes.sql"_qs);
    const QString file = dir.filePath(u"modes.dat"_qs);
    CatalogueStats stats;
    WriteSqliteCatalogue(file, options);
    WriteMysqlScript(script, options, u"modes_master"_qs, u"modes_cat"_qs, u"modes_stat"_qs, &stats);
    // What a server started with that mode gives every new session.
    int rc = 0;
    // The init command gives this session backslashes read literally and double quotes read as
    // identifiers, as a server started in that mode would.
    RunClient({u"--init-command=SET SESSION sql_mode='NO_BACKSLASH_ESCAPES,ANSI_QUOTES'"_qs}, ReadAll(script), &rc);
    ASSERT_EQ(rc, 0);

    const Db db(file);
    for (const auto &[table, rows] : stats) {
        const QByteArray t = QByteArray::fromStdString(table);
        EXPECT_EQ(RunClient({u"-e"_qs, u"select count(*) from modes_cat."_qs + QString::fromLatin1(t)}, {}, &rc)
                      .trimmed()
                      .toLongLong(),
                  db.Count("select count(*) from " + t))
            << table;
    }
    QByteArray expected;
    for (const QByteArray &n : db.Column("select sfn from address order by cid,fid,adr_id"))
        expected += n + '\n';
    EXPECT_EQ(
        RunClient({u"--raw"_qs, u"-e"_qs, u"select sfn from modes_cat.address order by cid,fid,adr_id"_qs}, {}, &rc),
        expected);
    // After loading under that mode, the template still holds an empty-string default.
    EXPECT_TRUE(RunClient({u"--raw"_qs, u"-e"_qs, u"select format from modes_stat.format"_qs}, {}, &rc)
                    .contains("not null default '',"));

    // The program's own connection logs in with the account.
    const testenv::MysqlServer s = testenv::Mysql();
    // The program's own connection class logs in with the created account and reads the catalogue
    // name from the master database.
    TZConnection c;
    c.Protocol = u"mysql-4.1"_qs;
    c.HostName = s.host;
    c.Port = s.port;
    c.User = options.mysqlUser;
    c.Password = options.mysqlPassword;
    c.Database = u"modes_master"_qs;
    EXPECT_NO_THROW(c.Connect());
    // The query runs only after a successful connection; a failed Connect has already failed the
    // EXPECT above.
    if (c.Connected()) {
        TZReadOnlyQuery q(&c);
        q.SetSQL(u"select db from current_db"_qs);
        q.Open();
        EXPECT_EQ(q.FieldByName(u"db"_qs).AsString(), u"modes_cat"_qs);
    }
    c.Disconnect();
    // Drops the account for both hosts and the three databases.
    RunClient({},
              "drop user 'modes_reader'@'localhost', 'modes_reader'@'%'; drop database modes_cat; "
              "drop database modes_master; drop database modes_stat;",
              &rc);
}

// The account the script makes does what the program does on the three
// databases (the first firm window of a month makes the month's table), and
// no more.
TEST(CatalogueGenerator, MysqlScriptAccountHasTheProgramsRightsOnly)
{
    REQUIRE_MYSQL();
    QTemporaryDir dir;
    CatalogueOptions options;
    options.goods = 50;
    options.mysqlUser = u"generator_reader"_qs;
    options.mysqlPassword = u"it's \\ secret"_qs;
    const QString script = dir.filePath(u"account.sql"_qs);
    WriteMysqlScript(script, options, u"account_master"_qs, u"account_cat"_qs, u"account_stat"_qs);
    int rc = 0;
    RunClient({}, ReadAll(script), &rc);
    ASSERT_EQ(rc, 0);
    // Runs SQL on standard input as the created account. RunClient does not fail the test here, so
    // rc alone tells whether the server allowed the statement.
    auto asReader = [&](const QByteArray &sql) {
        return RunClient({u"--raw"_qs}, sql, &rc, options.mysqlUser, options.mysqlPassword);
    };
    // The account must be able to read the template; its table name is then replaced as in the
    // earlier test.
    QByteArray create = asReader("select format from account_stat.format where id=1").trimmed();
    EXPECT_EQ(rc, 0);
    create.replace("`DB_NAME`", "account_stat.s2026_12");
    // Statements the program issues are allowed, including creating and filling the month table.
    // Changes to the catalogue, master and template tables are refused.
    const struct {
        QByteArray sql;
        bool allowed;
    } cases[] = {
        {"select db from account_master.current_db", true},
        {"select count(*) from account_cat.good", true},
        {"show columns from account_cat.firm", true},
        {"show tables from account_stat like \"s2026_12\"", true},
        {create, true},
        {"insert into account_stat.s2026_12 (source,fid,city,sid,gid,dt,firm) "
         "values ('trevin',1,'city_343','0','0',now(),'')",
         true},
        {"delete from account_cat.good", false},
        {"insert into account_master.current_db values ('x')", false},
        {"update account_stat.format set format=''", false},
        {"create table account_cat.x (a int)", false},
    };
    // Each statement runs in its own client call, so one refusal does not stop the later cases.
    for (const auto &c : cases) {
        asReader(c.sql);
        EXPECT_EQ(rc == 0, c.allowed) << c.sql.constData();
    }
    // Cleans up as the test account, whose failure would fail the test.
    RunClient({},
              "drop user 'generator_reader'@'localhost', 'generator_reader'@'%'; drop database account_cat; "
              "drop database account_master; drop database account_stat;",
              &rc);
}

} // namespace
