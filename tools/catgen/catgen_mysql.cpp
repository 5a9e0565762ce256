// The MySQL half: one Windows-1251 SQL script that creates the master, the
// catalogue and the statistics databases of the network version.
#include "catgen/catgen.h"
#include "catgen/catgen_generator.h"
#include "data/codec.h"
#include "data/inifile.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <stdexcept>

namespace catgen {
namespace {

// Rows per INSERT statement, and statements per transaction.
constexpr int kRowsPerInsert = 400;
// COMMIT follows every kInsertsPerCommit-th INSERT, counted over all tables together. With 400
// rows per INSERT, one transaction holds at most 20,000 rows.
constexpr int kInsertsPerCommit = 50;
// A table's buffered INSERT is also written once its values reach 1 << 20 = 1,048,576 bytes, even
// with fewer than kRowsPerInsert rows. The size is checked after a row is appended, so a statement
// can pass this size by at most one row.
constexpr qsizetype kMaxStatementBytes = 1 << 20;

// The month-table template of the statistics database; the program puts the
// qualified table name in place of `DB_NAME`.
const char kStatTemplate[] = "create table if not exists `DB_NAME` ("
                             "`source` varchar(20) not null default '', "
                             "`fid` bigint not null default 0, "
                             "`city` varchar(20) not null default '', "
                             "`sid` int not null default 0, "
                             "`gid` int not null default 0, "
                             "`good` varchar(255) not null default '', "
                             "`dt` datetime not null, "
                             "`firm` varchar(255) not null default '', "
                             "key `dt` (`dt`), key `city_fid` (`city`,`fid`)"
                             ") DEFAULT CHARSET=cp1251";

// Key32 and Int both become INT, and Text takes its declared size (size 60 gives VARCHAR(60)). A
// kind the switch does not list falls through to TEXT.
QByteArray MysqlType(const ColumnDef &c)
{
    switch (c.type) {
    case ColType::Key64: return "BIGINT";
    case ColType::Key32:
    case ColType::Int: return "INT";
    case ColType::Real: return "DOUBLE";
    case ColType::Text: return "VARCHAR(" + QByteArray::number(c.size) + ")";
    case ColType::LongText: return "LONGTEXT";
    case ColType::Time: return "TIME";
    case ColType::Date: return "DATE";
    case ColType::DateTime: return "DATETIME";
    }
    return "TEXT";
}

// Backslash-escapes the backslash, the quote, NUL, newline, carriage return and 0x1A. Every other
// byte, including Windows-1251 letters above 0x7F, is copied unchanged, so O'Neil becomes
// 'O\'Neil'.
void AppendLiteral(QByteArray &out, const QByteArray &text)
{
    out += '\'';
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\0': out += "\\0"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\x1a': out += "\\Z"; break;
        default: out += c;
        }
    }
    out += '\'';
}

// Adds backquotes without escaping. Callers pass only names CheckDatabaseName accepted, which are
// ASCII and hold no backquote, so toLatin1 keeps them intact.
QByteArray Quoted(const QString &name)
{
    return '`' + name.toLatin1() + '`';
}

// An account at localhost and at any host (a local login would otherwise
// match an anonymous localhost account first); an existing one keeps its
// password. It may read the master and the catalogue, read the month-table
// template, and make and fill the month tables.
QByteArray AccountSql(const QString &user, const QString &password, const QByteArray &master,
                      const QByteArray &catalogue, const QByteArray &stat)
{
    // Each literal is built once and reused for both hosts and for every GRANT.
    QByteArray name, secret;
    AppendLiteral(name, ToCp1251(user));
    AppendLiteral(secret, ToCp1251(password));
    const QByteArray accounts = name + "@'localhost', " + name + "@'%'";
    QByteArray sql;
    for (const char *host : {"'localhost'", "'%'"})
        sql += "CREATE USER IF NOT EXISTS " + name + '@' + host + " IDENTIFIED BY " + secret + ";\n";
    sql += "GRANT SELECT ON " + master + ".* TO " + accounts + ";\n";
    sql += "GRANT SELECT ON " + catalogue + ".* TO " + accounts + ";\n";
    // Only the template table `format` is readable in the statistics database. The month tables
    // can be created and filled, but this account gets no SELECT on them.
    sql += "GRANT SELECT ON " + stat + ".`format` TO " + accounts + ";\n";
    sql += "GRANT CREATE, INSERT ON " + stat + ".* TO " + accounts + ";\n";
    return sql;
}

// Turns the generator's rows into multi-row INSERT statements, keeping one buffer per table so
// rows of different tables may arrive interleaved. The calls must come in this order:
// CreateTables, GenerateCatalogue, FlushAll, CreateIndexes, Close.
class MysqlScript : public RowSink
{
public:
    // m_pending and m_pendingRows hold one slot per table index, addressed by the Table value Row
    // receives.
    MysqlScript(const QString &path, bool withPrd)
        : m_file(path), m_tables(CatalogueTables(withPrd)), m_pending(kTableCount), m_pendingRows(kTableCount, 0)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + path.toStdString() + ": " + m_file.errorString().toStdString());
    }

    // A short write throws, and WriteMysqlScript then deletes the partial file.
    void Write(const QByteArray &text)
    {
        if (m_file.write(text) != text.size())
            throw std::runtime_error("cannot write the script: " + m_file.errorString().toStdString());
    }

    // The tables are created without keys, in whatever database the preceding USE selected. Their
    // indexes come later from CreateIndexes.
    void CreateTables()
    {
        for (const TableDef &t : m_tables) {
            QByteArray sql = QByteArray("CREATE TABLE `") + t.name + "` (";
            for (size_t i = 0; i < t.columns.size(); ++i) {
                if (i)
                    sql += ", ";
                sql += QByteArray("`") + t.columns[i].name + "` " + MysqlType(t.columns[i]);
            }
            Write(sql + ") ENGINE=InnoDB DEFAULT CHARSET=cp1251;\n");
        }
    }

    // Appends the row as a parenthesised tuple to its table's buffer, with a leading comma after
    // the first. A Real is written as the shortest text that reads back to the same double.
    void Row(Table table, const Value *values, int count) override
    {
        QByteArray &out = m_pending[table];
        out += m_pendingRows[table] ? ",(" : "(";
        const int columns = int(m_tables[table].columns.size());
        for (int i = 0; i < columns; ++i) {
            if (i)
                out += ',';
            // Columns past count take a default-constructed Value, so a short values array is
            // never read past its end.
            const Value &v = i < count ? values[i] : Value();
            switch (v.kind) {
            case Value::Null: out += "NULL"; break;
            case Value::Int: out += QByteArray::number(v.i); break;
            case Value::Real: out += QByteArray::number(v.d, 'g', QLocale::FloatingPointShortest); break;
            case Value::Text: AppendLiteral(out, v.t); break;
            }
        }
        out += ')';
        // The row is counted as soon as it is buffered. The counts hold only if FlushAll later
        // writes every buffered row.
        m_rows.Add(table);
        if (++m_pendingRows[table] >= kRowsPerInsert || out.size() >= kMaxStatementBytes)
            Flush(table);
    }

    // A table with nothing buffered writes nothing and does not advance m_inserts. Otherwise the
    // 50th, 100th, and so on INSERT over all tables is followed by COMMIT.
    void Flush(int table)
    {
        if (!m_pendingRows[table])
            return;
        Write(QByteArray("INSERT INTO `") + m_tables[table].name + "` VALUES " + m_pending[table] + ";\n");
        m_pending[table].clear();
        m_pendingRows[table] = 0;
        if (++m_inserts % kInsertsPerCommit == 0)
            Write("COMMIT;\n");
    }

    // The final COMMIT is unconditional because the script turns autocommit off. Without it, the
    // rows after the last periodic COMMIT would stay uncommitted.
    void FlushAll()
    {
        for (int t = 0; t < kTableCount; ++t)
            Flush(t);
        Write("COMMIT;\n");
    }

    // All indexes of a table go into one ALTER TABLE. Two indexes give ALTER TABLE `t` ADD INDEX
    // `a` (...), ADD INDEX `b` (...), and a column list x,y becomes `x`,`y`. A table without
    // indexes gets no statement.
    void CreateIndexes()
    {
        for (int t = 0; t < kTableCount; ++t) {
            QByteArray sql;
            for (const IndexDef &i : CatalogueIndexes()) {
                if (i.table != t)
                    continue;
                sql += sql.isEmpty() ? QByteArray("ALTER TABLE `") + m_tables[t].name + "` " : QByteArray(", ");
                QByteArray cols = QByteArray("`") + i.columns + "`";
                cols.replace(",", "`,`");
                sql += QByteArray("ADD INDEX `") + i.name + "` (" + cols + ")";
            }
            if (!sql.isEmpty())
                Write(sql + ";\n");
        }
    }

    // close() reports nothing, so flushing first is what lets a failed final write surface as an
    // exception.
    void Close()
    {
        if (!m_file.flush())
            throw std::runtime_error("cannot write the script: " + m_file.errorString().toStdString());
        m_file.close();
    }

    void FillStats(CatalogueStats *stats) const { m_rows.Fill(m_tables, stats); }

private:
    QFile m_file;
    std::vector<TableDef> m_tables;
    std::vector<QByteArray> m_pending;
    std::vector<int> m_pendingRows;
    TableRowCounts m_rows;
    long long m_inserts = 0;
};

// Accepts 1 to 64 ASCII letters, digits, underscores or dollar signs, so a name can be backquoted
// and written as Latin-1 unescaped. For example, trevin_cat passes, while my-db or an empty name
// throws.
void CheckDatabaseName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_$]{1,64}$"));
    if (!valid.match(name).hasMatch())
        throw std::runtime_error("invalid database name: \"" + name.toStdString() + "\"");
}

} // namespace
} // namespace catgen

// Returns the first problem found, in this order: empty password, a name character outside the
// printable ASCII range, a name trevin.ini would alter, a password outside Windows-1251, a line
// break, a password trevin.ini would alter.
QString AccountProblem(const QString &user, const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("the account %1 needs a --password: without one anyone could log in as it "
                              "from any host")
            .arg(user);
    // The program sends the name in Windows-1251, which the server reads in
    // another character set: only ASCII names come through the same.
    for (QChar c : user) {
        // The range 0x20 (space) to 0x7E (~) is allowed here. Whether a space may stand at either
        // end is left to the IniValue comparison below.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QStringLiteral("the account name %1 may hold only ASCII letters, digits and signs: "
                                  "the program could not log in as it")
                .arg(user);
    }
    // The program reads both from trevin.ini, which drops blanks at either
    // end and a pair of enclosing quotes.
    if (IniValue(user) != user)
        return QStringLiteral("the account name \"%1\" would read back from trevin.ini otherwise (without "
                              "blanks at either end or enclosing quotes): the program could not log in as it")
            .arg(user);
    // This runs before the line-break test, so a password failing both reports the encoding.
    if (!IsCp1251Encodable(password))
        return QStringLiteral("the password holds characters outside Windows-1251, which the program "
                              "cannot send: it could not log in with it");
    // A value of trevin.ini is one line.
    if (password.contains(u'\n') || password.contains(u'\r'))
        return QStringLiteral("the password holds a line break, which trevin.ini cannot hold");
    if (IniValue(password) != password)
        return QStringLiteral("the password would read back from trevin.ini otherwise (without blanks at "
                              "either end or enclosing quotes): the program could not log in with it");
    return QString();
}

// Names and account are all checked before the file is opened, so a refused input leaves any
// existing file at path untouched.
void WriteMysqlScript(const QString &path, const CatalogueOptions &options, const QString &masterDb,
                      const QString &catalogueDb, const QString &statDb, CatalogueStats *stats)
{
    using namespace catgen;
    CheckDatabaseName(masterDb);
    CheckDatabaseName(catalogueDb);
    CheckDatabaseName(statDb);
    if (!options.mysqlUser.isEmpty()) {
        const QString problem = AccountProblem(options.mysqlUser, options.mysqlPassword);
        if (!problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
    }
    // Any failure after the file is opened, from a write or from GenerateCatalogue, removes the
    // partial script and rethrows.
    try {
        MysqlScript script(path, options.firmPrd);
        const QByteArray cat = Quoted(catalogueDb);
        const QByteArray master = Quoted(masterDb);
        const QByteArray stat = Quoted(statDb);
        // The literals escape with backslashes and the names are quoted with
        // backquotes: a server's own mode (NO_BACKSLASH_ESCAPES, ANSI_QUOTES,
        // ORACLE ...) would read them otherwise.
        script.Write("-- Sample catalogue, Windows-1251.\n"
                     "SET NAMES cp1251;\n"
                     "SET SESSION sql_mode='STRICT_ALL_TABLES';\n"
                     "SET autocommit=0, unique_checks=0, foreign_key_checks=0;\n");
        // The catalogue is replaced; master and statistics keep what else they hold.
        script.Write("DROP DATABASE IF EXISTS " + cat + ";\nCREATE DATABASE " + cat +
                     " DEFAULT CHARACTER SET cp1251;\nUSE " + cat + ";\n");
        // The tables must exist before GenerateCatalogue feeds Row. The indexes are added only
        // after FlushAll has written and committed every row.
        script.CreateTables();
        GenerateCatalogue(options, script);
        script.FlushAll();
        script.CreateIndexes();

        // The master database keeps its other tables. Only current_db is recreated, holding the
        // single row that names the catalogue database.
        script.Write("CREATE DATABASE IF NOT EXISTS " + master + " DEFAULT CHARACTER SET cp1251;\n");
        script.Write("DROP TABLE IF EXISTS " + master + ".`current_db`;\n");
        script.Write("CREATE TABLE " + master + ".`current_db` (`db` VARCHAR(64) NOT NULL) DEFAULT CHARSET=cp1251;\n");
        QByteArray insert = "INSERT INTO " + master + ".`current_db` VALUES (";
        // toLatin1 is exact because CheckDatabaseName admitted only ASCII.
        AppendLiteral(insert, catalogueDb.toLatin1());
        script.Write(insert + ");\n");

        script.Write("CREATE DATABASE IF NOT EXISTS " + stat + " DEFAULT CHARACTER SET cp1251;\n");
        script.Write("DROP TABLE IF EXISTS " + stat + ".`format`;\n");
        script.Write("CREATE TABLE " + stat +
                     ".`format` (`id` INT NOT NULL PRIMARY KEY, `format` TEXT NOT NULL) "
                     "DEFAULT CHARSET=cp1251;\n");
        // The template is stored as row id 1. Its single quotes, as in default '', are escaped by
        // AppendLiteral.
        insert = "INSERT INTO " + stat + ".`format` VALUES (1,";
        AppendLiteral(insert, kStatTemplate);
        // This COMMIT covers the current_db and format rows, because autocommit stays off after
        // FlushAll.
        script.Write(insert + ");\nCOMMIT;\n");
        // The account statements come last, once all three databases and the format table exist.
        if (!options.mysqlUser.isEmpty())
            script.Write(AccountSql(options.mysqlUser, options.mysqlPassword, master, cat, stat));
        script.Close();
        // Counts are filled only after a successful Close, so a caller never sees counts for a
        // removed script.
        script.FillStats(stats);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}
