#include "platform/dialogs.h"

#include "data/dberror.h"
#include "platform/printers.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
std::function<bool(TPrintDialog &)> &PrintHook()
{
    static std::function<bool(TPrintDialog &)> hook;
    return hook;
}
std::function<bool(TSaveDialog &)> &SaveHook()
{
    static std::function<bool(TSaveDialog &)> hook;
    return hook;
}

// "Text|mask|Text|mask" to Qt's "Text (mask)" filters; the mask is taken as
// it stands.
QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QLatin1Char(')');
    return filters;
}

// A regular file, or a name nothing has yet.
bool IsRegularOrFree(const QString &name)
{
    struct stat st;
    if (::stat(QFile::encodeName(name).constData(), &st) == 0)
        return S_ISREG(st.st_mode);
    return errno == ENOENT;
}

// Qt's dialog tests the typed file name by opening it for writing before it
// closes, and that open waits for ever on a FIFO no one reads, even one put
// there after any look at the name. So nothing opens the typed name here:
// it is looked at instead, and anything but a regular file or a free name
// closes the dialog with the name in refused. Qt's own questions about the
// name are asked as Qt asks them, and Qt's test then runs with the name
// field off, which is how it leaves the name alone; the printer still takes
// the name from the field.
void GuardFileTest(QPrintDialog &dialog, QString &refused)
{
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
    if (!buttons || !name || !QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields())))
        return;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, name, &refused] {
        if (name->isEnabled()) {
            const QString typed = name->text();
            // Where the printer writes it.
            const QString path = QDir::isRelativePath(typed) ? QDir::homePath() + QLatin1Char('/') + typed : typed;
            if (!IsRegularOrFree(path)) {
                refused = typed;
                dialog.reject();
                return;
            }
            const bool exists = QFileInfo::exists(path);
            const QByteArray writable = QFile::encodeName(exists ? path : QFileInfo(path).path());
            if (typed.isEmpty() || ::access(writable.constData(), exists ? W_OK : W_OK | X_OK) != 0) {
                QMessageBox::warning(
                    &dialog, dialog.windowTitle(),
                    QCoreApplication::translate("QPrintDialog",
                                                "File %1 is not writable.\nPlease choose a different file name.")
                        .arg(typed));
                return;
            }
            if (exists &&
                QMessageBox::question(
                    &dialog, dialog.windowTitle(),
                    QCoreApplication::translate("QPrintDialog", "%1 already exists.\nDo you want to overwrite it?")
                        .arg(typed),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return;
            const bool focused = name->hasFocus();
            name->setEnabled(false);
            QMetaObject::invokeMethod(&dialog, "_q_checkFields");
            name->setEnabled(true);
            if (focused && dialog.isVisible())
                name->setFocus();
            return;
        }
        QMetaObject::invokeMethod(&dialog, "_q_checkFields");
    });
}
} // namespace

void SetPrintDialogHook(std::function<bool(TPrintDialog &)> hook)
{
    PrintHook() = std::move(hook);
}

void SetSaveDialogHook(std::function<bool(TSaveDialog &)> hook)
{
    SaveHook() = std::move(hook);
}

bool TPrintDialog::Execute(QWidget *parent)
{
    if (PrintHook())
        return PrintHook()(*this);
    QPrinter *printer = Printer();
    QPrintDialog dialog(printer, parent);
    // The PDF file printer is offered through the dialog's print-to-file
    // choice, so that option stays on.
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile;
    if (AllowPageNums)
        options |= QAbstractPrintDialog::PrintPageRange;
    dialog.setOptions(options);
    dialog.setMinMax(MinPage, MaxPage);
    dialog.setFromTo(FromPage, ToPage);
    dialog.setPrintRange(PrintRange == prPageNums ? QAbstractPrintDialog::PageRange : QAbstractPrintDialog::AllPages);
    QString refused;
    GuardFileTest(dialog, refused);
    if (dialog.exec() != QDialog::Accepted) {
        if (!refused.isNull())
            throw Exception(QStringLiteral(" Ошибка открытия файла ") + refused);
        return false;
    }
    PrintRange = dialog.printRange() == QAbstractPrintDialog::PageRange ? prPageNums : prAllPages;
    if (PrintRange == prPageNums) {
        FromPage = dialog.fromPage();
        ToPage = dialog.toPage();
    }
    return true;
}

bool TSaveDialog::Execute(QWidget *parent)
{
    if (SaveHook())
        return SaveHook()(*this);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!InitialDir.isEmpty())
        dialog.setDirectory(InitialDir);
    dialog.setNameFilters(NameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    // Qt's own dialog reads quotes in the typed name as a list of names and
    // would hand back another file than the one typed; the caller gets the
    // name as typed instead and judges it.
    if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        edit && edit->text().contains(QLatin1Char('"')))
        FileName = dialog.directory().absoluteFilePath(edit->text());
    return true;
}
