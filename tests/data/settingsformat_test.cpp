/*
 * Checks the project's INI layout reader and writer against QSettings on random texts. Each round
 * writes fifty values through QSettings, some as UTF-8 byte arrays, then parses that file with
 * ParseIniLayout and compares each parsed text with what QSettings reads. For string values it
 * also writes its own file with WriteIniLayout from IniRawValue, expects the same raw value
 * QSettings wrote, and has QSettings read its file back.
 */
#include "data/settingsformat.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <random>

namespace {

// QSettings keeps the files it has read; a name it has not seen reads the
// file afresh.
QString ReadByQSettings(const QString &path, const QString &key)
{
    // Static, so each call in the process gets a name no earlier call used.
    static int copies = 0;
    const QString copy = path + QStringLiteral(".read%1").arg(++copies);
    if (!QFile::copy(path, copy))
        return QStringLiteral("<no copy>");
    return QSettings(copy, QSettings::IniFormat).value(key).toString();
}

std::string Codes(const QString &text)
{
    std::string out;
    for (const QChar c : text)
        out += QString::number(c.unicode(), 16).toStdString() + ' ';
    return out;
}

} // namespace

// Random texts, as QString and as UTF-8 bytes: what QSettings wrote reads
// here as QSettings reads it, and a text written here is written byte for
// byte as QSettings writes it.
TEST(SettingsFormat, ValuesReadAndWrittenAsQSettingsDoes)
{
    QTemporaryDir dir;
    const unsigned seed = std::random_device{}();
    // The seed is printed with any failure so that run can be repeated.
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Characters that escapes, quotes, the byte order mark, surrogates and
    // the type prefixes could trip over.
    const char16_t pool[] = {u'a', u'F', u'7',   u' ',   u'\t',  u'\n',  u'\\',  u'"',  u',',
                             u';', u'=', u'@',   u'(',   u')',   0,      1,      0x1F,  0x7F,
                             0xE9, u'ж', 0xFEFF, 0xFFFD, 0xD83D, 0xDE00, 0xD800, 0xDC00};
    const QString starts[] = {QString(),
                              QStringLiteral("@"),
                              QStringLiteral("@ByteArray("),
                              QStringLiteral("@String("),
                              QStringLiteral("@Invalid()"),
                              QString(QChar(0xFEFF))};
    for (int round = 0; round < 10; ++round) {
        const QString path = dir.filePath(QStringLiteral("qsettings%1.ini").arg(round));
        const QString mine = dir.filePath(QStringLiteral("mine%1.ini").arg(round));
        QList<QString> texts;
        QList<bool> asBytes;
        TIniValues written;
        {
            // The inner scope destroys the QSettings so its values reach the file before it is
            // read below.
            QSettings settings(path, QSettings::IniFormat);
            for (int i = 0; i < 50; ++i) {
                // Some texts open with a type prefix or a byte order mark.
                QString text = starts[random() % std::size(starts)];
                for (int n = int(random() % 12); n > 0; --n)
                    text += QChar(pool[random() % std::size(pool)]);
                // A closing parenthesis can complete a prefix such as "@String(" into one
                // QSettings may treat specially.
                if (random() % 3 == 0)
                    text += u')';
                texts << text;
                asBytes << (random() % 4 == 0);
                const QString key = QStringLiteral("s/v%1").arg(i);
                settings.setValue(key, asBytes.back() ? QVariant(text.toUtf8()) : QVariant(text));
                // The text is recorded even when QSettings stored bytes; those keys only get the
                // read check below.
                written.insert(key, IniRawValue(text));
            }
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const TIniValues read = ParseIniLayout(file.readAll());
        QFile out(mine);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WriteIniLayout(written));
        out.close();
        for (int i = 0; i < texts.size(); ++i) {
            const QString key = QStringLiteral("s/v%1").arg(i);
            SCOPED_TRACE(Codes(texts[i]) + (asBytes[i] ? "as bytes" : ""));
            QString text;
            ASSERT_TRUE(IniValueText(read.value(key), &text));
            EXPECT_EQ(Codes(text), Codes(ReadByQSettings(path, key)));
            if (asBytes[i])
                continue;
            // Byte array values are stored differently from the string, so raw and write-back
            // comparisons cover strings alone.
            EXPECT_EQ(written.value(key), read.value(key));
            ASSERT_TRUE(IniValueText(written.value(key), &text));
            EXPECT_EQ(Codes(text), Codes(ReadByQSettings(mine, key)));
        }
    }
}
