/*
 * Wraps an HTML report body in a dated head and a fixed foot, prints or previews it through a
 * hidden viewer, and saves HTML to a file the user picks. SetPrintedReport sets the viewer's
 * default look and installs hooks that cut overlong runs and size label columns through the page
 * rules before a page is printed. PrintOrPreviewHtml and SaveHtmlToFile both take keptFiles, the
 * files the catalogue uses, and refuse to write over any of them, whether by printing to a file or
 * by saving. Only a file that cannot be created raises an Exception; other failures become
 * messages.
 */
#include "services/htmlpage.h"

#include "components/PreviewForm.h"
#include "components/SDialogs.h"
#include "data/codec.h"
#include "data/dberror.h"
#include "data/regularfile.h"
#include "platform/dialogs.h"
#include "platform/htmlview.h"
#include "platform/printers.h"
#include "services/pagerules.h"
#include "services/tools_format.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTextDocument>

#include <memory>

void BuildHtmlPageHead(QString &text)
{
    // The meta tag declares windows-1251, the code page whose bytes SaveHtmlToFile writes through
    // ToCp1251. The date is today's in the fixed Russian short format of DateLocale, not the
    // user's locale.
    text = QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"
                          "<table width=\"100%\" border=0><tr><td><i>SELBRAN - Информационно-торговая система</i>"
                          "</td><td align=right><i>") +
           DateLocale().toString(QDate::currentDate(), QLocale::ShortFormat) + QStringLiteral("</i></td></tr></table>");
}

void BuildHtmlPageFoot(QString &text)
{
    text = QStringLiteral("<br><table width=\"100%\" border=0><tr><td align=center><i>"
                          "© SELBRAN - Информационно-торговая система. Все права защищены.</i></td></tr></table>");
}

void GetMyDocumentsFolder(QString &path)
{
    path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A path that is not an existing directory is cleared too, so callers get either a directory
    // or the empty text.
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        path.clear();
}

namespace {

QString KeptFileText(const QString &name)
{
    return QStringLiteral(" Файл ") + name + QStringLiteral(" используется справочником. ");
}

} // namespace

void SetPrintedReport(THTMLViewer &view, const QString &body)
{
    QString head, foot;
    BuildHtmlPageHead(head);
    BuildHtmlPageFoot(foot);
    view.SetDefFontName(QStringLiteral("Verdana"));
    view.SetDefFontSize(6);
    view.SetDefBackground(QColor(0xFF, 0xFF, 0xFF));
    view.SetDefHotSpotColor(Qt::black);
    view.SetDefOverLinkColor(Qt::black);
    // The page is parsed only on the layout's thread: a report of many
    // thousand rows would hold the window up as long again here.
    view.OnPreparePrintedPage.Measure = [](QTextDocument &doc) {
        // Both hooks cut long runs first, so the cut text is what gets measured and laid out.
        // Measure gives one piece's label width, and Prepare receives the widest of them, so the
        // pieces of one report keep a single label column.
        CutLongTexts(doc);
        return PrintedLabelWidth(doc);
    };
    view.OnPreparePrintedPage.Prepare = [](QTextDocument &doc, qreal widest) {
        CutLongTexts(doc);
        PreparePrintedPage(doc, widest);
    };
    view.SetPrintedPage({head, body, foot});
}

void PrintOrPreviewHtml(QWidget *form, const QString &body, bool preview, const QStringList &keptFiles)
{
    // With no printer installed nothing is created, whether the call is for a preview or for
    // printing.
    if (PrinterNames().isEmpty()) {
        ShowMessageText(QStringLiteral("          Принтер не установлен.          "));
        return;
    }
    // The hidden view lives only for this call, whatever happens in it.
    std::unique_ptr<THTMLViewer> view(new THTMLViewer(form));
    view->hide();
    SetPrintedReport(*view, body);
    // Called for a print-to-file target: the empty text lets it be written, and any other text
    // refuses it with that message.
    view->OnCheckPrintFile = [keptFiles](const QString &name, int fd) {
        for (const QString &kept : keptFiles)
            if (SameFile(fd, kept))
                return KeptFileText(name);
        return QString();
    };

    bool aborted = false;
    // The form's constructor reports failure through aborted; the form is then closed at once and
    // nothing is printed.
    auto *previewForm = new TPreviewForm(qApp->activeWindow(), view.get(), aborted);
    if (aborted) {
        previewForm->close();
        return;
    }
    // Every path closes the form, and the error path does so before rethrowing. The unique_ptr
    // frees the viewer only after the form it was lent to is closed.
    try {
        if (preview) {
            previewForm->exec();
        } else {
            previewForm->PrintWithDialog();
            previewForm->close();
        }
    } catch (...) {
        previewForm->close();
        throw;
    }
}

void SaveHtmlToFile(QWidget *form, const QString &html, bool &cancelled, const QStringList &keptFiles)
{
    TSaveDialog dialog;
    dialog.FileName = QStringLiteral("*.htm");
    GetMyDocumentsFolder(dialog.InitialDir);
    dialog.DefaultExt = QStringLiteral("htm");
    dialog.Filter = QStringLiteral("Веб-страница (*.htm;*.html)|htm");
    // Off because the question about an existing file is asked below, with three answers.
    dialog.OverwritePrompt = false;
    cancelled = !dialog.Execute(form);
    if (cancelled)
        return;
    const QString name = dialog.FileName;

    // A quote cannot be part of a file name where the pages are read, and
    // the dialog would take it as a list of names.
    if (QFileInfo(name).fileName().contains(u'"')) {
        cancelled = true;
        ShowMessageText(QStringLiteral(" Недопустимое имя файла ") + name);
        return;
    }
    // Kept files are compared with SameFile, not by their text, and are refused with the same
    // message as printing to them.
    for (const QString &kept : keptFiles) {
        if (SameFile(name, kept)) {
            cancelled = true;
            ShowMessageText(KeptFileText(name));
            return;
        }
    }

    // mrNone stands for a file that does not exist yet. Cancel, or any answer other than the two
    // below, cancels the save; yes-to-all appends, no-to-all clears the file first.
    int choice = mrNone; // new file
    if (QFileInfo::exists(name))
        choice = MessageDialog(QStringLiteral("Файл ") + name + QStringLiteral(" уже существует. "), mtConfirmation,
                               mbCancel | mbNoToAll | mbYesToAll, 0);
    if (choice != mrNone && choice != mrNoToAll && choice != mrYesToAll) {
        cancelled = true;
        return;
    }
    const TWriteMode mode = choice == mrYesToAll  ? TWriteMode::Append
                            : choice == mrNoToAll ? TWriteMode::Clear
                                                  : TWriteMode::New;
    QString reason;
    // A target that is not a regular file, or a failed write, sets cancelled and shows a message,
    // so the caller knows nothing was saved.
    switch (WriteRegularFile(name, ToCp1251(html), mode, &reason)) {
    case TWriteResult::Written: return;
    case TWriteResult::NotCreated:
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(name), reason));
    case TWriteResult::NotRegular:
        cancelled = true;
        ShowMessageText(QStringLiteral(" Ошибка открытия файла ") + name);
        return;
    case TWriteResult::WriteFailed:
        cancelled = true;
        ShowMessageText(QStringLiteral(" Ошибка записи файла ") + name);
        return;
    }
}
