// trevin_gencat: writes the sample catalogue as an SQLite file and, on
// request, as an SQL script for MySQL/MariaDB.
#include "catgen/catgen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

// Prints to stderr even for --help, which still exits with 0.
void PrintUsage()
{
    std::fputs("usage: trevin_gencat --sqlite FILE [--mysql-script FILE] [--goods N]\n"
               "                     [--master DB] [--catalogue DB] [--stat DB] [--no-prd]\n"
               "                     [--user NAME --password TEXT]\n"
               "--user: the script also makes that account (when missing) with the rights\n"
               "the program needs on the three databases; the name in ASCII, the password\n"
               "not empty and in Windows-1251; neither with blanks at either end nor in\n"
               "enclosing quotes\n",
               stderr);
}

// Sums the counts of every table but names only three. If good, firm or address is missing,
// stats.at throws std::out_of_range, which main reports with exit status 1.
void PrintStats(const char *what, const QString &path, const CatalogueStats &stats, qint64 ms)
{
    long long rows = 0;
    for (const auto &[table, n] : stats)
        rows += n;
    // ms / 1000.0 shows 1234 ms as 1.23 s.
    std::printf("%s %s: %lld rows (goods %lld, firms %lld, addresses %lld), %lld bytes, %.2f s\n", what,
                qPrintable(path), rows, stats.at("good"), stats.at("firm"), stats.at("address"),
                static_cast<long long>(QFileInfo(path).size()), ms / 1000.0);
}

} // namespace

// Parses every option first and checks them together, writing nothing until all checks pass. Exit
// 2 means bad arguments, 1 a failure while writing, and 0 success or --help.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString sqlitePath, scriptPath;
    QString master = QStringLiteral("trevin"), catalogue = QStringLiteral("trevin_cat"),
            stat = QStringLiteral("trevin_stat");
    CatalogueOptions options;
    bool userGiven = false;

    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as the option's value and skips past it. An option at the end of
        // the list, such as a trailing --stat, is reported and the program exits with 2.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "trevin_gencat: %s needs a value\n", qPrintable(a));
                return false;
            }
            out = args[++i];
            return true;
        };
        QString text;
        bool ok = true;
        if (a == QLatin1String("--sqlite"))
            ok = value(sqlitePath);
        else if (a == QLatin1String("--mysql-script"))
            ok = value(scriptPath);
        else if (a == QLatin1String("--master"))
            ok = value(master);
        else if (a == QLatin1String("--catalogue"))
            ok = value(catalogue);
        else if (a == QLatin1String("--stat"))
            ok = value(stat);
        else if (a == QLatin1String("--user")) {
            ok = value(options.mysqlUser);
            // Recorded separately because an explicit empty --user value would otherwise look like
            // no --user at all.
            userGiven = true;
        } else if (a == QLatin1String("--password"))
            ok = value(options.mysqlPassword);
        else if (a == QLatin1String("--no-prd"))
            options.firmPrd = false;
        else if (a == QLatin1String("--goods")) {
            ok = value(text);
            if (ok) {
                // toInt clears ok for non-numbers and out-of-range text. 0 goods is allowed.
                options.goods = text.toInt(&ok);
                if (!ok || options.goods < 0) {
                    std::fprintf(stderr, "trevin_gencat: --goods needs a number >= 0, not \"%s\"\n", qPrintable(text));
                    return 2;
                }
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            PrintUsage();
            return 0;
        } else {
            std::fprintf(stderr, "trevin_gencat: unknown option %s\n", qPrintable(a));
            PrintUsage();
            return 2;
        }
        if (!ok)
            return 2;
    }
    // An empty name would quietly make no account.
    if (userGiven && options.mysqlUser.isEmpty()) {
        std::fputs("trevin_gencat: --user needs an account name; nothing written\n", stderr);
        return 2;
    }
    // A user without --mysql-script would have no script to go into, and a password without a user
    // would make no account.
    if ((!options.mysqlUser.isEmpty() && scriptPath.isEmpty()) ||
        (!options.mysqlPassword.isEmpty() && options.mysqlUser.isEmpty())) {
        std::fputs("trevin_gencat: --password needs --user, and --user needs --mysql-script\n", stderr);
        return 2;
    }
    if (!options.mysqlUser.isEmpty()) {
        // WriteMysqlScript repeats this check, but running it here means nothing is written when
        // the account is refused, not even the SQLite file.
        const QString problem = AccountProblem(options.mysqlUser, options.mysqlPassword);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "trevin_gencat: %s; nothing written\n", qPrintable(problem));
            return 2;
        }
    }
    if (sqlitePath.isEmpty()) {
        std::fputs("trevin_gencat: --sqlite FILE is required\n", stderr);
        PrintUsage();
        return 2;
    }

    try {
        CatalogueStats stats;
        QElapsedTimer timer;
        timer.start();
        // The SQLite file is written first, so if the script then fails, the SQLite file stays
        // while WriteMysqlScript removes its partial script.
        WriteSqliteCatalogue(sqlitePath, options, &stats);
        PrintStats("SQLite catalogue", sqlitePath, stats, timer.elapsed());
        if (!scriptPath.isEmpty()) {
            timer.restart();
            // The same options, and so the same fixed seed, go to the script as to the SQLite
            // file.
            WriteMysqlScript(scriptPath, options, master, catalogue, stat, &stats);
            PrintStats("MySQL script", scriptPath, stats, timer.elapsed());
            std::printf("databases: master %s, catalogue %s, statistics %s\n", qPrintable(master),
                        qPrintable(catalogue), qPrintable(stat));
            if (!options.mysqlUser.isEmpty())
                std::printf("account: %s\n", qPrintable(options.mysqlUser));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "trevin_gencat: %s\n", e.what());
        return 1;
    }
    return 0;
}
