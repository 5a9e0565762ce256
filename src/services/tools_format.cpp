/*
 * Turns catalogue values into the texts that grids, cards and printouts show: trimmed and
 * HTML-escaped text, prices cut to two decimals with a grouped integer part, and one-line
 * addresses together with the SQL fragments that fetch their parts. It also builds telephone
 * lines, weekday names and dates. LoadAddressText and LoadPhonesText reuse a query the caller
 * lends and close it before and after use. Dates are read from fixed-position SQL text and shown
 * in the Russian locale, and today's date comes from a replaceable hook held in one static.
 */
#include "services/tools_format.h"

#include "data/connection.h"
#include "data/dberror.h"
#include "data/query.h"
#include "services/globals.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

QString TrimText(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Only codes 0 to 32 count: "\t a\n" gives "a", and a text of blanks alone gives the empty
    // text, since end stops at start.
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

// ---- HTML

QString EscapeHtmlText(const QString &text)
{
    // Most catalogue texts have nothing to escape: they are given back as they are.
    qsizetype first = 0;
    // A text without "&", "<" or ">" is returned as it is; otherwise the clean prefix is copied
    // and only the rest is scanned.
    while (first < text.size() && text[first] != u'&' && text[first] != u'<' && text[first] != u'>')
        ++first;
    if (first == text.size())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out.append(QStringView(text).left(first));
    for (const QChar c : QStringView(text).mid(first)) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

QString EscapeHtmlAttribute(const QString &text)
{
    // Quotes are replaced after the other escapes, so the "&" of "&quot;" is not escaped again.
    return EscapeHtmlText(text).replace(u'"', QLatin1String("&quot;"));
}

// ---- prices

QString GroupThousands(const QString &text)
{
    // Traced: "1234567,50" gives integer "1234567", digitsBefore 4, and a digit at index 3, so the
    // result is "1234 567.50" with only the one blank. "12", which has no mark, gives the empty
    // text.
    QString s = TrimText(text);
    if (s.isEmpty())
        return QString();
    s.replace(u',', u'.');
    const qsizetype dot = s.indexOf(u'.');
    if (dot < 0)
        return QString();
    QString integer = s.left(dot);
    const QString fraction = s.mid(dot + 1);
    // The blank goes in only with a digit before the last three, so that a
    // minus sign is never cut off from its number ("-123", not "- 123").
    const qsizetype digitsBefore = integer.size() - 3;
    if (digitsBefore > 0 && integer[digitsBefore - 1].isDigit())
        integer.insert(digitsBefore, u' ');
    return TrimText(integer) + u'.' + fraction;
}

QString FormatPrice(const QString &currency, double value)
{
    if (value == 0 || !std::isfinite(value))
        return QString();
    // The price is cut from its shortest decimal text, the one that reads
    // back as the same double: cutting value*100 of the binary double would
    // show a stored 19.99 as 19.98. Fixed notation has no exponent at any
    // magnitude.
    char text[512];
    // Without a precision, fixed-notation to_chars writes the shortest text that reads back as the
    // same double. The 512 bytes hold even the largest double's 309 integer digits.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return QString();
    const std::string_view shortest(text, written.ptr);
    const bool negative = shortest.front() == '-';
    const std::string_view unsignedText = shortest.substr(negative ? 1 : 0);
    const size_t point = unsignedText.find('.');
    const std::string_view integer = unsignedText.substr(0, point);
    // The fraction keeps at most two digits, padded with zeros: 1234.5 becomes "1234.50", then "1
    // 234.50" after grouping. 0.129 becomes "0.12".
    std::string fraction(point == std::string_view::npos ? std::string_view() : unsignedText.substr(point + 1, 2));
    fraction.resize(2, '0');
    // Amounts below one hundredth in size, such as 0.004 or -0.009, have integer "0" and fraction
    // "00", so they give the empty text.
    if (integer.find_first_not_of('0') == std::string_view::npos && fraction == "00")
        return QString();
    QString digits = QString::fromLatin1(integer.data(), qsizetype(integer.size())) + u'.' +
                     QString::fromLatin1(fraction.data(), qsizetype(fraction.size()));
    if (negative)
        digits.prepend(u'-');
    const QString number = GroupThousands(digits);
    QString word;
    // Only "doll" and "euro" are matched; any other currency, the empty one included, gets the
    // rouble word.
    if (currency == QLatin1String("doll"))
        word = QStringLiteral("$");
    else if (currency == QLatin1String("euro"))
        word = QStringLiteral("euro");
    else
        word = QStringLiteral("руб");
    return number + u' ' + word;
}

namespace {

bool ConvertPrice(const QString &text, double &value)
{
    QLocale locale;
    // The system locale's decimal mark is used, and group separators are refused, so a number
    // written with them does not read. An infinite result counts as a failure and leaves value
    // untouched.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

double ParsePriceText(const QString &text)
{
    const QString s = TrimText(text);
    // Both marks are tried because the locale may use either. "12.5" reads as "12,5" on the first
    // try in a comma locale, and as "12.5" on the second in a dot locale. Empty text, or text that
    // reads neither way such as "1.234,5", gives 1.
    double value = 1;
    if (s.isEmpty())
        return value;
    QString commas = s;
    commas.replace(u'.', u',');
    if (ConvertPrice(commas, value))
        return value;
    QString dots = s;
    dots.replace(u',', u'.');
    if (ConvertPrice(dots, value))
        return value;
    return 1;
}

QString FormatPriceText(const QString &text, const QString &currency)
{
    // Empty or unreadable text therefore shows as a price of 1.
    return FormatPrice(currency, ParsePriceText(text));
}

// ---- addresses

QString FormatAddress(const QString &city, const QString &streetName, const QString &streetType, const QString &house,
                      const QString &letter, const QString &office, const QString &extension, const QString &district,
                      bool withCity)
{
    // "--" or "---" as the street or district, and "0" as the house or office, stand for no value.
    const auto isDashes = [](const QString &s) { return s == QLatin1String("--") || s == QLatin1String("---"); };
    const QString street = isDashes(streetName) ? QString() : streetName;
    const QString region = isDashes(district) ? QString() : district;
    const QString houseNo = house == QLatin1String("0") ? QString() : house;
    const QString officeNo = office == QLatin1String("0") ? QString() : office;

    QString streetPart;
    // The single blank that AddressColumnsSql gives for a missing type row is not empty, so only
    // blanks go before the street, and TrimText below drops them.
    if (!street.isEmpty())
        streetPart = (streetType.isEmpty() ? QStringLiteral("ул. ") : streetType + u' ') + street;
    // The house is added even without a street, and the letter only after a house, as "5/a".
    if (!houseNo.isEmpty()) {
        streetPart += u' ' + houseNo;
        if (!letter.isEmpty())
            streetPart += u'/' + letter;
    }
    streetPart = TrimText(streetPart);
    const QString officePart = officeNo.isEmpty() ? QString() : QStringLiteral("оф. ") + officeNo;
    const QString extPart = extension.isEmpty() ? QString() : u'(' + extension + u')';

    // Traced with city "X", street "Main", no type, house "5" and office "3", with the city shown:
    // "г. X, " then "ул. Main 5", ", ", "оф. 3 " and " ", trimmed to "г. X, ул. Main 5, оф. 3".
    QString s;
    if (withCity) {
        s = QStringLiteral("г. ") + city;
        if (!streetPart.isEmpty() || !officePart.isEmpty())
            s += QStringLiteral(", ");
    }
    if (!streetPart.isEmpty()) {
        s += streetPart;
        if (!officePart.isEmpty())
            s += QStringLiteral(", ");
    }
    if (!officePart.isEmpty())
        s += officePart + u' ';
    s += u' ' + extPart;
    s = TrimText(s);
    if (!region.isEmpty()) {
        if (!s.isEmpty())
            s += QStringLiteral(", ");
        s += region;
    }
    return TrimText(s);
}

QString AddressTablesSql(bool withDistrict)
{
    // Each join also matches on cid, so the parts always come from the address's own catalogue.
    QString tables = QStringLiteral(" address a left join street_name s on s.cid=a.cid and s.id=a.strn_id "
                                    "left join street_type t on t.id=s.strt_id left join city y on y.cid=a.cid ");
    if (withDistrict)
        tables += QStringLiteral("left join city_region r on r.cid=a.cid and r.id=a.cr_id ");
    return tables;
}

QString AddressColumnsSql()
{
    return QStringLiteral(" s.name as street_name,case when s.id is not null and t.id is null then ' ' else "
                          "t.name_small end as street_type,house,lit,office,ext,y.name as city_name ");
}

QString PlainFirmAddressSql()
{
    return QStringLiteral(" address a, street_name s, street_type t, city y where y.cid=:cid and a.cid=y.cid and "
                          "a.cid=s.cid and a.strn_id=s.id and s.strt_id=t.id and a.fid=:fid ");
}

QString FirmWideAddressSql(const QString &plainJoins, const QString &outerJoins)
{
    // At most one side gives a row, whatever order the server takes them in;
    // the limit spares the outer joins when the plain ones found a row.
    return QStringLiteral("select * from (") + plainJoins + QStringLiteral(") w union all select * from (") +
           outerJoins + QStringLiteral(") o where not exists (select 1 from") + PlainFirmAddressSql() +
           QStringLiteral(") limit 1");
}

QString LoadAddressText(TZReadOnlyQuery &query, int cid, int fid, int adr_id, bool withCity)
{
    TSqlWaitCursorOff cursorOff(query.Connection);
    // Closed first because the lent query may still be open from its last use.
    query.Close();
    query.SetSQL(QStringLiteral("select r.name_big as name_big,") + AddressColumnsSql() + QStringLiteral("from") +
                 AddressTablesSql(true) +
                 QStringLiteral("where a.cid=:cid and a.fid=:fid and a.adr_id=:adr_id limit 1"));
    query.ParamByName(QStringLiteral("cid")).SetAsInteger(cid);
    query.ParamByName(QStringLiteral("fid")).SetAsInteger(fid);
    query.ParamByName(QStringLiteral("adr_id")).SetAsInteger(adr_id);
    query.Open();
    // Without a row every field reads as empty.
    const auto field = [&query](const char *name) {
        return query.IsEmpty() ? QString() : query.FieldByName(QLatin1String(name)).AsString();
    };
    // name_big comes from the district join "r", which only AddressTablesSql(true) adds.
    const QString text = FormatAddress(field("city_name"), field("street_name"), field("street_type"), field("house"),
                                       field("lit"), field("office"), field("ext"), field("name_big"), withCity);
    query.Close();
    return text;
}

// ---- telephones

QString LoadPhonesText(int cid, int fid, int adr_id, TZReadOnlyQuery &query)
{
    query.Close();
    // Rows of the address come together with the firm-wide rows (adr_id 0), and adr_id 0 asks for
    // every telephone of the firm. Ordering by adr_id puts the firm-wide rows first.
    query.SetSQL(QStringLiteral("SELECT allinfo FROM phone WHERE cid=:cid and fid=:fid and "
                                "(adr_id in (:adr_id,0)  or :adr_id=0 ) ORDER by adr_id, prior"));
    query.ParamByName(QStringLiteral("cid")).SetAsInteger(cid);
    query.ParamByName(QStringLiteral("fid")).SetAsInteger(fid);
    query.ParamByName(QStringLiteral("adr_id")).SetAsInteger(adr_id);
    query.Open();
    int rows = 0;
    QString list;
    while (!query.Eof()) {
        // Every row is counted, including those with an empty allinfo, so the network count can be
        // larger than the numbers listed.
        ++rows;
        const QString info = query.FieldByName(QStringLiteral("allinfo")).AsString();
        if (!info.isEmpty()) {
            if (!list.isEmpty())
                list += QStringLiteral(", ");
            list += info;
        }
        query.Next();
    }
    query.Close();
    // When no number is listed, both versions give the empty text.
    if (list.isEmpty())
        return QString();
    // The network version shows the numbers only in the card and the
    // telephones window.
    return IsNetwork ? FormatPhoneCount(rows) : list;
}

QString FormatPhoneCount(int count)
{
    if (count < 1)
        return QString();
    return QString::number(count) + QStringLiteral(" телефонов (смотри карточку организации или нажми пробел)");
}

// ---- weekdays

QString GetWeekdayName(int day)
{
    switch (day) {
    case 1: return QStringLiteral("Понедельник");
    case 2: return QStringLiteral("Вторник");
    case 3: return QStringLiteral("Среда");
    case 4: return QStringLiteral("Четверг");
    case 5: return QStringLiteral("Пятница");
    case 6: return QStringLiteral("Суббота");
    case 7: return QStringLiteral("Воскресенье");
    default: return QString();
    }
}

QString GetWeekdayNameOfDigit(const QString &digit)
{
    // Only a single character from "1" to "7" is accepted; "07" or "8" give the empty text.
    if (digit.size() != 1 || digit[0] < u'1' || digit[0] > u'7')
        return QString();
    return GetWeekdayName(digit[0].unicode() - u'0');
}

// ---- dates

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

namespace {

int DateField(const QString &text, qsizetype from, qsizetype length)
{
    // A field that does not read as an integer raises an Exception that quotes its text.
    const QString part = text.mid(from, length);
    bool ok = false;
    const int v = part.toInt(&ok);
    if (!ok)
        throw Exception(u'\'' + part + QStringLiteral("' is not a valid integer value"));
    return v;
}

} // namespace

QDateTime ParseSqlDateTime(const QString &text)
{
    // Fields are taken by position only: "2006-05-17 08:30:05" gives 2006, 5, 17 and 8:30:05, and
    // the separators between them are not read.
    if (text.size() != 19)
        return ZeroDateTime();
    const int year = DateField(text, 0, 4);
    const int month = DateField(text, 5, 2);
    const int day = DateField(text, 8, 2);
    const int hour = DateField(text, 11, 2);
    const int minute = DateField(text, 14, 2);
    const int second = DateField(text, 17, 2);
    // A year below 1, or a date or time that does not exist, raises rather than giving the zero
    // date-time.
    if (year < 1 || !QDate::isValid(year, month, day))
        throw Exception(QStringLiteral("Invalid argument to date encode"));
    if (!QTime::isValid(hour, minute, second))
        throw Exception(QStringLiteral("Invalid argument to time encode"));
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

QLocale DateLocale()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QString DateTimeText(const QDateTime &value)
{
    const QLocale locale = DateLocale();
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() != QTime(0, 0)) {
        // The long time format without the time zone the toolkit appends.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Every "t" is removed from the format, and the blanks it leaves at the ends are trimmed.
        format.remove(QLatin1Char('t'));
        text += u' ' + value.time().toString(format.trimmed());
    }
    return text;
}

namespace {

std::function<QDate()> &TodayHook()
{
    static std::function<QDate()> hook;
    return hook;
}

} // namespace

QDate GetToday()
{
    return TodayHook() ? TodayHook()() : QDate::currentDate();
}

void SetTodayHook(std::function<QDate()> hook)
{
    TodayHook() = std::move(hook);
}

QString GetTodayIsoDate()
{
    // The year, month and day are zero-padded, so texts in this form compare in date order.
    return GetToday().toString(QStringLiteral("yyyy-MM-dd"));
}
