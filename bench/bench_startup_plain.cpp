// The least a start of the catalogue can do, as the baseline of
// bench_startup: a plain Qt Widgets program that opens the catalogue with
// the bare SQLite API, runs the start-up's statements (the classification
// lists, the data date, the cities, each city's sections and subsections,
// the goods root's totals), fills a tree with them and shows a window of
// the main window's size. It prints the tree's node count and the totals
// before the window is shown. On a server it reads the catalogue with the
// bare MariaDB C API, as the network version starts: current_db, set names,
// the firm table's columns, then the same statements.
//   bench_startup_plain CATALOGUE.dat | --mysql HOST PORT USER PASSWORD MASTER

#include "bench_sqlite_rows.h"
#include "data/codec.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sqlite3.h>
#ifdef TREVIN_BENCH_MYSQL
#include <mysql.h>
#endif

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

sqlite3 *g_db = nullptr;

#ifdef TREVIN_BENCH_MYSQL
MYSQL *g_mysql = nullptr;

// The statement with its parameters written in, its rows and column names.
std::vector<QStringList> MysqlRows(QByteArray sql, int cid, int superId, QList<QByteArray> *names = nullptr)
{
    sql.replace(":super_id", QByteArray::number(superId)).replace(":cid", QByteArray::number(cid));
    std::vector<QStringList> rows;
    if (mysql_real_query(g_mysql, sql.constData(), sql.size()) != 0) {
        std::fprintf(stderr, "mysql: %s\n", mysql_error(g_mysql));
        return rows;
    }
    MYSQL_RES *res = mysql_store_result(g_mysql);
    if (!res)
        return rows;
    const unsigned columns = mysql_num_fields(res);
    if (names)
        for (unsigned c = 0; c < columns; ++c)
            names->append(QByteArray(mysql_fetch_field_direct(res, c)->name));
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *lengths = mysql_fetch_lengths(res);
        QStringList texts;
        for (unsigned c = 0; c < columns; ++c)
            texts.append(row[c] ? FromCp1251(row[c], qsizetype(lengths[c])) : QString());
        rows.push_back(std::move(texts));
    }
    mysql_free_result(res);
    return rows;
}

// As the network version connects: the master names the catalogue.
bool ConnectMysql(char **argv)
{
    g_mysql = mysql_init(nullptr);
    if (!mysql_real_connect(g_mysql, argv[2], argv[4], argv[5], argv[6], unsigned(QByteArray(argv[3]).toUInt()),
                            nullptr, 0)) {
        std::fprintf(stderr, "mysql: %s\n", mysql_error(g_mysql));
        return false;
    }
    const auto current = MysqlRows("select db from current_db", 0, 0);
    const QByteArray db = current.empty() ? QByteArray() : current[0][0].toUtf8();
    if (db != argv[6] && mysql_select_db(g_mysql, db.constData()) != 0) {
        std::fprintf(stderr, "mysql: %s\n", mysql_error(g_mysql));
        return false;
    }
    MysqlRows("set names CP1251", 0, 0);
    MysqlRows("show columns from firm", 0, 0);
    return true;
}
#endif

std::vector<QStringList> Rows(const char *sql, int cid = 0, int superId = 0)
{
#ifdef TREVIN_BENCH_MYSQL
    if (g_mysql)
        return MysqlRows(sql, cid, superId);
#endif
    return SqliteRows(g_db, QByteArray(sql), {{":cid", cid}, {":super_id", superId}});
}

int Column(const char *sql, const char *name)
{
#ifdef TREVIN_BENCH_MYSQL
    if (g_mysql) {
        QList<QByteArray> names;
        MysqlRows(QByteArray(sql) + " limit 0", 0, 0, &names);
        return std::max(0, int(names.indexOf(QByteArray(name))));
    }
#endif
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(g_db, sql, -1, &st, nullptr);
    for (int c = 0; c < sqlite3_column_count(st); ++c)
        if (QByteArrayView(sqlite3_column_name(st, c)) == name) {
            sqlite3_finalize(st);
            return c;
        }
    sqlite3_finalize(st);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool server = argc > 1 && QByteArrayView(argv[1]) == "--mysql";
#ifdef TREVIN_BENCH_MYSQL
    if (server && (argc < 7 || !ConnectMysql(argv)))
        return 2;
#else
    if (server) {
        std::fputs("bench_startup_plain: built without the MariaDB client library\n", stderr);
        return 2;
    }
#endif
    if (!server && (argc < 2 || sqlite3_open_v2(argv[1], &g_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)) {
        std::fputs("usage: bench_startup_plain CATALOGUE.dat | --mysql HOST PORT USER PASSWORD MASTER\n", stderr);
        return 2;
    }
    Rows("select * from wsupergroup  order by name");
    Rows("select * from wgroup  order by super_id,name");
    const auto date = Rows("select db_date from db_date limit 1");

    QMainWindow window;
    auto *tree = new QTreeWidget(&window);
    tree->setHeaderHidden(true);
    auto *goods = new QTreeWidgetItem(tree, {QStringLiteral("Товары и услуги")});
    auto *firms = new QTreeWidgetItem(tree, {QStringLiteral("Организации")});
    const char *cities =
        "select * from city order by case when cid=343 then 0 else case when cid=351 then 1 else case when cid=3452 "
        "then 2 else case when cid=3435 then 3 else case when cid=3439 then 4 else case when cid=34392 then 5 else  "
        "100 end end end end end end -case when cid=343 then 1000 else 0 end ,name";
    const char *sections = "select * from wsupergroup w where exists (select * from wgroup a where "
                           "a.super_id=w.super_id and exists (select * from good_gid_cnt b where b.cid=:cid and "
                           "a.gid=b.gid)) order by name";
    const char *groups = "select * from wgroup a where super_id=:super_id and exists (select * from good_gid_cnt b "
                         "where b.cid=:cid and a.gid=b.gid) order by name";
    const int cityCid = Column(cities, "cid"), cityName = Column(cities, "name");
    const int sectionId = Column(sections, "super_id"), sectionName = Column(sections, "name");
    const int groupName = Column(groups, "name");
    for (const QStringList &city : Rows(cities)) {
        auto *node = new QTreeWidgetItem(goods, {city[cityName]});
        for (const QStringList &section : Rows(sections, city[cityCid].toInt())) {
            auto *s = new QTreeWidgetItem(node, {section[sectionName]});
            for (const QStringList &group : Rows(groups, city[cityCid].toInt(), section[sectionId].toInt()))
                new QTreeWidgetItem(s, {group[groupName]});
        }
        new QTreeWidgetItem(firms, {city[cityName]});
    }
    QString status = QStringLiteral("Всего");
    const std::pair<const char *, const char *> totals[] = {
        {"select count(*) as cnt from city", " городов"},
        {"select count(*) as cnt from (select distinct a.super_id from wgroup a, good_gid_cnt b where a.gid=b.gid) aa",
         " разделов"},
        {"select count(*) as cnt from (select distinct a.gid from good_gid_cnt a) aa", " подразделов"},
        {"select sum(cnt) as cnt from good_cnt", " товаров/услуг"},
    };
    for (const auto &[sql, label] : totals)
        status += QStringLiteral(", ") + Rows(sql)[0][0] + QString::fromUtf8(label);
    int nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        ++nodes;
    std::printf("nodes %d\nstatus %s\n", nodes, status.toUtf8().constData());
    std::fflush(stdout);

    window.setCentralWidget(tree);
    window.statusBar()->addWidget(new QLabel(status, &window), 1);
    window.setWindowTitle(QStringLiteral("SELBRAN - Информационно-торговая система. ") +
                          (date.empty() ? QString() : date[0][0]));
    window.resize(800, 550);
    window.show();
    return app.exec();
}
