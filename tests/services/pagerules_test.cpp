/*
 * Tests that long runs of text are cut to a set number of characters and end with an ellipsis, and
 * that printed cards stay in one layout. CutLongTexts works two ways: it cuts a QTextDocument in
 * place, or it takes HTML and returns cut HTML that carries the formats and the default font of a
 * view's document. The print tests go through THTMLViewer and TMetaFilePrinter, and one goes
 * through PrintOrPreviewHtml into a PDF file. Those tests check that label columns line up across
 * cards and that splitting the layout into pieces gives the same pages as laying it out whole.
 * They also check that a huge word reaches the PDF only as its first kMaxShownText letters.
 */
#include "services/pagerules.h"

#include "platform/dialogs.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/printers.h"
#include "services/htmlpage.h"
#include "pdfpages.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <utility>

namespace {

// The ellipsis character that every cut run ends with in the expected texts.
const QString E = QStringLiteral("\u2026");

} // namespace

TEST(PageRules, LongRunsOfTheParsedPageAreCut)
{
    // Each case gives the HTML, the most characters one run may keep, and the plain text expected
    // after cutting. The limit applies per formatted run, not to the whole text. In
    // "<b>abcd</b>ef" with 4, the bold run has exactly 4 and "ef" is a run of its own, so six
    // letters stay. In "abcdefgh <i>abcdefgh</i>", the first run is "abcdefgh " (9 characters), so
    // its trailing blank is lost along with "efgh". The emoji takes two UTF-16 units. At limit 3
    // the cut would fall between them, so the whole character goes; at 4 it fits.
    const struct {
        const char *html;
        int max;
        QString shown;
    } cases[] = {
        {"<b>abcdef</b>", 4, QStringLiteral("abcd") + E},
        {"<b>abcd</b>ef", 4, QStringLiteral("abcdef")}, // two runs of their own
        {"a&amp;bcd<br>xy", 3, QStringLiteral("a&b") + E + QStringLiteral("\nxy")},
        {"abc<br>defgh", 3, QStringLiteral("abc\ndef") + E},
        {"<p align=center>abcdef", 5, QStringLiteral("abcde") + E},
        {"<table><tr><td>abcdef</td><td>gh</td></tr></table>", 2,
         QStringLiteral("\nab") + E + QStringLiteral("\ngh\n")},
        {"abcdefgh <i>abcdefgh</i>", 4, QStringLiteral("abcd") + E + QStringLiteral("abcd") + E},
        {"", 2, QString()},
        // Never half of a character outside the Basic Multilingual Plane.
        {"ab\xF0\x9F\x98\x80"
         "cd",
         3, QStringLiteral("ab") + E},
        {"ab\xF0\x9F\x98\x80"
         "cd",
         4, QStringLiteral("ab\U0001F600") + E},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(c.html));
        CutLongTexts(doc, c.max);
        EXPECT_EQ(doc.toPlainText(), c.shown);

        // A view's copy reads the same, and keeps the page as it was when
        // nothing is cut.
        QTextDocument like;
        // The string overload is given a separate document to take its formats from, and returns
        // HTML rather than changing a document.
        const QString html = CutLongTexts(QString::fromUtf8(c.html), like, c.max);
        QTextDocument shown;
        shown.setHtml(html);
        EXPECT_EQ(shown.toPlainText(), c.shown);
        // An uncut page must come back as the very same HTML string, not a re-serialised copy.
        if (!c.shown.contains(E)) {
            EXPECT_EQ(html, QString::fromUtf8(c.html));
        }
    }
    // The plain string form keeps exactly max characters unchanged and follows the same
    // surrogate-pair rule as the runs.
    EXPECT_EQ(CutLongText(QStringLiteral("abcdef"), 4), QStringLiteral("abcd") + E);
    EXPECT_EQ(CutLongText(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));
    EXPECT_EQ(CutLongText(QStringLiteral("ab\U0001F600cd"), 3), QStringLiteral("ab") + E);
}

// Fifty bold letters cut to ten must stay bold, take the Verdana family from the document passed
// in, and leave the following link fragment with its href.
TEST(PageRules, ACutPageKeepsItsFormatsAndTheViewsFont)
{
    QTextDocument like;
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(6);
    like.setDefaultFont(font);
    const QString html = CutLongTexts(
        QStringLiteral("<b>") + QString(50, u'ж') + QStringLiteral("</b><a href=\"x\">ссылка</a>"), like, 10);
    QTextDocument shown;
    shown.setHtml(html);
    const QTextBlock block = shown.begin();
    auto it = block.begin();
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it.fragment().text(), QString(10, u'ж') + E);
    EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(it.fragment().charFormat().font().resolve(shown.defaultFont()).family(), QStringLiteral("Verdana"));
    ++it;
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it.fragment().charFormat().anchorHref(), QStringLiteral("x"));
}

// Each card is its own table whose label cell asks for 1% width, so each table would size its
// label column to its own labels. PreparePrintedPage, hooked into the viewer, must give all three
// tables one label column. Every label then fits on one line, and every value cell starts at the
// same x.
TEST(PageRules, CardsPrintedOneBelowAnotherKeepOneLabelColumn)
{
    // Cards of the organisation card's kind, each with labels of its own.
    const QStringList labels[] = {{QStringLiteral("Адрес"), QStringLiteral("Телефоны")},
                                  {QStringLiteral("Вид деятельности"), QStringLiteral("Адрес")},
                                  {QStringLiteral("Равноправные подразделения"), QStringLiteral("Персонал")}};
    QString html;
    for (const QStringList &card : labels) {
        html += QStringLiteral("<table width=\"100%\" border=0>");
        for (const QString &label : card)
            html += QStringLiteral("<tr><td width=\"1%\" valign=top><b>%1</b></td><td>г. Екатеринбург</td></tr>")
                        .arg(label);
        html += QStringLiteral("</table><hr>");
    }
    THTMLViewer view;
    view.SetDefFontName(QStringLiteral("Verdana"));
    view.SetDefFontSize(6);
    view.OnPreparePrintedPage.Prepare = [](QTextDocument &doc, qreal widest) { PreparePrintedPage(doc, widest); };
    view.LoadFromString(html);
    TMetaFilePrinter pages;
    ASSERT_TRUE(view.PrintPreview(pages));
    const QTextDocument *doc = pages.Document();
    QList<qreal> valueColumns;
    for (QTextFrame *frame : doc->rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        ASSERT_NE(table, nullptr);
        for (int row = 0; row < table->rows(); ++row) {
            // Every label on one line, every value where the others are.
            EXPECT_EQ(table->cellAt(row, 0).firstCursorPosition().block().layout()->lineCount(), 1);
            valueColumns
                << doc->documentLayout()->blockBoundingRect(table->cellAt(row, 1).firstCursorPosition().block()).left();
        }
    }
    // Three cards of two rows each give six value cells.
    ASSERT_EQ(valueColumns.size(), 6);
    for (qreal x : valueColumns)
        EXPECT_DOUBLE_EQ(x, valueColumns.first());
}

// A long run of cards laid out piece by piece gives the very pages of the
// run laid out whole: cards go on across pages and pieces alike, and the
// widest label, in the last card only, sets the label column of them all.
TEST(PageRules, ALongRunOfCardsInPiecesIsTheRunLaidOutWhole)
{
    // Each of the 160 cards has 3 + card % 11 value lines, so between 3 and 13. Only card 160 has
    // the long label, so the shared column width depends on the last card.
    QString body;
    for (int card = 1; card <= 160; ++card) {
        body += QStringLiteral("<table border=0 width=\"100%\"><tr><td><p align=center><b>Организация %1</b></p>"
                               "<table border=0 width=\"100%\">")
                    .arg(card);
        const QString label = card == 160 ? QStringLiteral("Равноправные подразделения") : QStringLiteral("Адрес");
        body += QStringLiteral("<tr><td valign=top width=\"1%\"><b>%1</b></td><td valign=top>").arg(label);
        for (int line = 0; line < 3 + card % 11; ++line)
            body += QStringLiteral("г. Екатеринбург, ул. Строка %1-%2<br>").arg(card).arg(line);
        body += QStringLiteral("</td></tr></table></td></tr></table>");
    }
    // Sets the static PieceChars and WholeChars limits for one layout, collects the drawn texts of
    // every page, then puts the old limits back so later tests see them unchanged.
    const auto pageTexts = [&](qsizetype piece, qsizetype whole) {
        const qsizetype oldPiece = std::exchange(TMetaFilePrinter::PieceChars, piece);
        const qsizetype oldWhole = std::exchange(TMetaFilePrinter::WholeChars, whole);
        THTMLViewer view;
        SetPrintedReport(view, body);
        TMetaFilePrinter pages;
        QList<QList<TDrawnText>> texts;
        if (view.PrintPreview(pages))
            for (int i = 0; i < pages.PageCount(); ++i)
                texts << DrawnTexts(pages, i);
        TMetaFilePrinter::PieceChars = oldPiece;
        TMetaFilePrinter::WholeChars = oldWhole;
        return texts;
    };
    // Limits of 1 << 30 keep the run in one piece; 6 KiB limits force many pieces for the same
    // body.
    const QList<QList<TDrawnText>> whole = pageTexts(1 << 30, 1 << 30);
    const QList<QList<TDrawnText>> pieces = pageTexts(6 * 1024, 6 * 1024);
    ASSERT_GT(whole.size(), 10);
    ASSERT_EQ(pieces.size(), whole.size());
    for (int i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(pieces[i].size(), whole[i].size()) << "page " << i;
        for (int t = 0; t < whole[i].size(); ++t) {
            EXPECT_EQ(pieces[i][t].text, whole[i][t].text) << "page " << i;
            // Positions may differ by up to half a unit; texts and their counts per page must
            // match exactly.
            EXPECT_NEAR(pieces[i][t].at.x(), whole[i][t].at.x(), 0.5) << "page " << i;
            EXPECT_NEAR(pieces[i][t].at.y(), whole[i][t].at.y(), 0.5) << "page " << i;
        }
    }
}

// A printed page with a word of a million letters prints its first letters.
TEST(PageRules, APrintedPageWithAHugeWordPrintsItCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.pdf"));
    // The dialog hook sends the printer's output to a PDF file in the temporary directory instead
    // of showing a dialog.
    SetPrintDialogHook([&](TPrintDialog &) {
        Printer()->setOutputFormat(QPrinter::PdfFormat);
        Printer()->setOutputFileName(path);
        return true;
    });
    const QString word = QString(1000000, u'Ж');
    PrintOrPreviewHtml(nullptr,
                       QStringLiteral("<table width=\"100%\"><tr><td><p align=center><b>") + word +
                           QStringLiteral("</b></p></td></tr></table>"),
                       false, {});
    // Clearing the hook keeps it from reaching later tests.
    SetPrintDialogHook({});
    const TPdfText pdf = ReadPdf(path);
    EXPECT_TRUE(pdf.errors.isEmpty()) << pdf.errors.toStdString();
    QString letters;
    for (const TPdfPage &page : pdf.pages)
        for (const TPdfWord &w : page.words)
            letters += w.text;
    // Across all pages the PDF holds exactly kMaxShownText of the letter plus an ellipsis, so the
    // word was cut before it was printed.
    EXPECT_EQ(letters.count(u'Ж'), kMaxShownText);
    EXPECT_TRUE(letters.contains(E));
}
