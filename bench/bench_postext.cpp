// postext in a full scan of good.name against a baseline that does the same
// work: a case-insensitive Windows-1251 "contains", written as a plain C
// function the obvious way (both texts lower-cased, then memmem) and
// registered on the same connection; same run. Both row counts are printed
// and must agree.
//   bench_postext [CATALOGUE.dat]
#include "bench_common.h"

#include "data/codec.h"
#include "data/connection.h"
#include "services/sqlite_func.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Windows-1251 lower case of the Latin and Russian capitals and Ё.
unsigned char LowerCp1251(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return static_cast<unsigned char>(c + 0x20);
    return c == 0xA8 ? 0xB8 : c;
}

char *LoweredCopy(const unsigned char *text, int size)
{
    char *copy = static_cast<char *>(std::malloc(std::size_t(size) + 1));
    for (int i = 0; i < size; ++i)
        copy[i] = static_cast<char>(LowerCp1251(text[i]));
    copy[size] = 0;
    return copy;
}

// lowercontains(needle, text): 1 when text holds needle, letter case aside.
void LowerContains(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const unsigned char *needle = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int m = sqlite3_value_bytes(argv[1]);
    if (!needle || !text || n == 0 || n > m) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    char *a = LoweredCopy(needle, n);
    char *b = LoweredCopy(text, m);
    sqlite3_result_int(ctx, memmem(b, std::size_t(m), a, std::size_t(n)) ? 1 : 0);
    std::free(a);
    std::free(b);
}

long long Count(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return -1;
    }
    long long n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TZConnection c;
    bench::OpenSqlite(c, bench::Catalogue(argc, argv));
    sqlite3 *db = c.SqliteHandle();
    sqlite3_create_function(db, "lowercontains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LowerContains, nullptr,
                            nullptr);
    std::printf("goods: %lld\n", Count(db, "select count(*) from good"));

    // Upper case, as the search builder hands words to postext.
    const char *needles[] = {"ХЛЕБ", "МОЛОКО", "А", "ЧЕГО-ТО-НЕТ"};
    double sumPos = 0, sumBase = 0;
    bool same = true;
    for (const char *n : needles) {
        const QByteArray needle = ToCp1251(QString::fromUtf8(n));
        const QByteArray pos = "select count(*) from good where postext('" + needle + "', name)";
        const QByteArray base = "select count(*) from good where lowercontains('" + needle + "', name)";
        Count(db, pos); // warm the page cache
        long long hitsPos = 0, hitsBase = 0;
        const double tp = bench::BestMs(5, [&] { hitsPos = Count(db, pos); });
        const double tb = bench::BestMs(5, [&] { hitsBase = Count(db, base); });
        sumPos += tp;
        sumBase += tb;
        same = same && hitsPos == hitsBase;
        std::printf("%-12s postext %8.1f ms (%lld rows)   baseline %8.1f ms (%lld rows)%s   ratio %.2f\n", n, tp,
                    hitsPos, tb, hitsBase, hitsPos == hitsBase ? "" : " ROWS DIFFER", tp / tb);
    }
    std::printf("total: postext %.1f ms, baseline %.1f ms, ratio %.2f (target <= 1.2)\n", sumPos, sumBase,
                sumPos / sumBase);
    if (!same) {
        std::fputs("bench_postext: postext and the baseline found different rows\n", stderr);
        return 1;
    }
    return 0;
}
