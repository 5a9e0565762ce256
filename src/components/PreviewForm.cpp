/*
 * Builds a print preview dialog over pages recorded from an HTML view. The constructor records the
 * pages under a progress window. BuildControls creates a toolbar, a scroll box holding two white
 * sheet panels (the second hidden until two-page mode) and a status bar, and routes the sheets'
 * paint and mouse events through eventFilter to PBPaint and the PB1 mouse handlers. The zoom combo
 * and the one/two page buttons feed LayoutPages, which ScrollBox1Resize drives and guards against
 * re-entry with InLayout and LayoutAgain. CurPage is the shared state: SetCurPage repaints from
 * it, CheckEnable enables navigation by it, and PBPaint draws CurPage and CurPage + 1.
 */
#include "components/PreviewForm.h"

#include "components/Progress.h"
#include "components/replfont.h"
#include "components/viewicon.h"
#include "platform/application.h"
#include "platform/htmlview.h"
#include "platform/metafileprinter.h"
#include "platform/screen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Positions matter to LayoutPages: index 0 fits the page's height, 1 fits its width, 2 keeps the
// current Zoom, and 3 onward read ZoomScales[index - 3], so index 6 is scale 1.0.
const char16_t *const ZoomEntries[] = {u"Вся страница", u"По ширине", u"Прочее", u"25%",  u"50%",  u"75%",
                                       u"100%",         u"125%",      u"150%",   u"200%", u"300%", u"400%"};
// Must stay in step with ZoomEntries; for example entry 8 reads ZoomScales[5], which is 1.5.
const double ZoomScales[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0}; // entries 3 to 11

// The button is parented to the bar and appended to it; the caller keeps the returned pointer to
// connect its signals.
QToolButton *AddButton(QToolBar *bar, const char *name, const char16_t *hint, const QIcon &icon)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(QString::fromUtf16(hint));
    button->setIcon(icon);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// One or two small sheets side by side.
QIcon SheetsIcon(int sheets)
{
    // Drawn at 20 by 20 to match the toolbar icon size set in BuildControls.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // One sheet is 11 wide starting at x 4; two sheets are 8 wide, starting at x 1 and x 11.
    const int w = sheets == 1 ? 11 : 8;
    for (int i = 0; i < sheets; ++i)
        p.drawRect(sheets == 1 ? 4 : 1 + i * 10, 3, w, 14);
    p.setPen(Qt::gray);
    // Grey text lines at y 6, 9, 12 and 15, inset 2 pixels from each side of every sheet.
    for (int i = 0; i < sheets; ++i)
        for (int y = 6; y < 16; y += 3)
            p.drawLine(sheets == 1 ? 6 : 3 + i * 10, y, (sheets == 1 ? 4 : 1 + i * 10) + w - 2, y);
    return QIcon(pixmap);
}

QIcon CursorIcon(const QString &name)
{
    // Scaled to 20 by 20 with its aspect kept, so the button shows the same image the sheets use
    // as the pointer in that mode.
    return QIcon(
        Screen::LoadProgramCursor(name).pixmap().scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A scroll box that reports its own resizing once its client area is laid
// out again.
class TScrollBox : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Optional; when left empty, a resize does nothing beyond the base behaviour.
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base runs first so the viewport has its new size before the callback measures it.
        QScrollArea::resizeEvent(event);
        if (OnResize)
            OnResize();
    }
};

} // namespace

TPreviewForm::TPreviewForm(QWidget *owner, THTMLViewer *view, bool &aborted)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(QStringLiteral("Просмотр печати"));
    // The form deletes itself when closed, so no pointer to it may be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(640, 480);
    resize(800, 600);
    // With no primary screen the window keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    BuildControls();
    SetFormCharsetRussian(this);

    // Set before any layout. Only activated triggers ZoomBoxChange, so this selection lays nothing
    // out.
    ZoomBox->setCurrentIndex(6);
    Screen::SetCursor(crZoomCursor, Screen::LoadProgramCursor(QStringLiteral("ZOOM_CURSOR")));
    Screen::SetCursor(crHandCursor, Screen::LoadProgramCursor(QStringLiteral("HAND_CURSOR")));
    // Needs the cursors registered just above and PB1 and PB2 created by BuildControls; it matches
    // the zoom tool checked by default.
    ZoomCursorButClick();

    // Viewer and PageRecorder must be set before RunWithProgress, because BuildPages uses both.
    Viewer = view;
    PageRecorder = std::make_unique<TMetaFilePrinter>();
    // BuildPages records the pages into PageRecorder and sets Aborted from the progress stop flag,
    // which is then copied to the caller's aborted.
    RunWithProgress(0, QStringLiteral("Подготовка данных..."), [this](QObject *sender) { BuildPages(sender); });
    aborted = Aborted;
}

TPreviewForm::~TPreviewForm() = default;

void TPreviewForm::BuildControls()
{
    // Zero margins and spacing let the toolbar, scroll box and status bar meet edge to edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(20, 20));
    QStyle *st = style();
    FirstPageSpeed =
        AddButton(ToolBar1, "FirstPageSpeed", u"На первую страницу", st->standardIcon(QStyle::SP_MediaSkipBackward));
    PrevPageSpeed =
        AddButton(ToolBar1, "PrevPageSpeed", u"Предыдущая страница", st->standardIcon(QStyle::SP_MediaSeekBackward));
    NextPageSpeed =
        AddButton(ToolBar1, "NextPageSpeed", u"Следующая страница", st->standardIcon(QStyle::SP_MediaSeekForward));
    LastPageSpeed =
        AddButton(ToolBar1, "LastPageSpeed", u"На последнюю страницу", st->standardIcon(QStyle::SP_MediaSkipForward));
    ToolBar1->addSeparator();
    ZoomBox = new QComboBox(ToolBar1);
    ZoomBox->setObjectName(QStringLiteral("ZoomBox"));
    // Added in array order, so a combo index equals a ZoomEntries index.
    for (const char16_t *entry : ZoomEntries)
        ZoomBox->addItem(QString::fromUtf16(entry));
    ToolBar1->addWidget(ZoomBox);
    ToolBar1->addSeparator();
    ZoomCursorBut =
        AddButton(ToolBar1, "ZoomCursorBut", u"Режим масштабирования", CursorIcon(QStringLiteral("ZOOM_CURSOR")));
    HandCursorBut =
        AddButton(ToolBar1, "HandCursorBut", u"Режим перемещения", CursorIcon(QStringLiteral("HAND_CURSOR")));
    ToolBar1->addSeparator();
    OnePageBut = AddButton(ToolBar1, "OnePageBut", u"Одна страница", SheetsIcon(1));
    TwoPageBut = AddButton(ToolBar1, "TwoPageBut", u"Две страницы", SheetsIcon(2));
    ToolBar1->addSeparator();
    ToolButton4 = AddButton(ToolBar1, "ToolButton4", u"Печать", ViewIcon(TViewIcon::Print));
    // Each pair forms an exclusive group with its first button checked, so the zoom tool and
    // one-page mode are the defaults.
    for (auto [first, second] : {std::pair{ZoomCursorBut, HandCursorBut}, std::pair{OnePageBut, TwoPageBut}}) {
        auto *group = new QButtonGroup(this);
        first->setCheckable(true);
        second->setCheckable(true);
        group->addButton(first);
        group->addButton(second);
        first->setChecked(true);
    }
    layout->addWidget(ToolBar1);

    // TScrollBox lets every resize of the box lay the pages out again through ScrollBox1Resize.
    auto *scrollBox = new TScrollBox(this);
    scrollBox->OnResize = [this] { ScrollBox1Resize(); };
    ScrollBox1 = scrollBox;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Not widget-resizable: LayoutPages, not the scroll area, sets ContainPanel's size.
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    // Bars start off; ScrollBox1Resize turns them on only when the pages need them.
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ContainPanel = new QWidget;
    ContainPanel->setObjectName(QStringLiteral("ContainPanel"));
    ContainPanel->setBackgroundRole(QPalette::Dark);
    ContainPanel->setAutoFillBackground(true);
    // Output slots the loop fills: row 0 receives the first sheet and its drawing box, row 1 the
    // second.
    QWidget **panels[2][2] = {{&PagePanel, &PB1}, {&PagePanel2, &PB2}};
    const char *names[2][2] = {{"PagePanel", "PB1"}, {"PagePanel2", "PB2"}};
    for (int i = 0; i < 2; ++i) {
        QWidget *panel = new QWidget(ContainPanel);
        panel->setObjectName(QLatin1String(names[i][0]));
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, Qt::white);
        panel->setPalette(p);
        panel->setAutoFillBackground(true);
        auto *fill = new QVBoxLayout(panel);
        fill->setContentsMargins(0, 0, 0, 0);
        QWidget *box = new QWidget(panel);
        box->setObjectName(QLatin1String(names[i][1]));
        // The drawing box's paint and mouse events reach this form's eventFilter.
        box->installEventFilter(this);
        fill->addWidget(box);
        *panels[i][0] = panel;
        *panels[i][1] = box;
    }
    // Hidden until two-page mode; LayoutPages sets its visibility from TwoPageBut.
    PagePanel2->hide();
    ScrollBox1->setWidget(ContainPanel);
    // Stretch 1 gives the scroll box all height left by the bars.
    layout->addWidget(ScrollBox1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    // 100 wide at least, wider for "Лист 2433 из 2433".
    StatusPanel0->setMinimumWidth(100);
    StatusBar1->addWidget(StatusPanel0);
    layout->addWidget(StatusBar1);

    // MaxPage and ToPage depend on the page count and are set on each print in PrintWithDialog.
    PrintDialog1.FromPage = 1;
    PrintDialog1.MinPage = 1;

    // While a needed page is not ready, this polls every 40 ms, stops once the pages shown are
    // ready, and repaints both boxes.
    m_pendingPaint.setInterval(40);
    connect(&m_pendingPaint, &QTimer::timeout, this, [this] {
        // The second page is required only in two-page mode and only if it exists. PBPaint never
        // waits on a page past the last, so the timer must not wait on it either.
        const bool two = TwoPageBut->isChecked() && CurPage + 1 < PageRecorder->PageCount();
        if (PageRecorder->Ready(CurPage) && (!two || PageRecorder->Ready(CurPage + 1))) {
            m_pendingPaint.stop();
            PB1->update();
            PB2->update();
        }
    });

    connect(FirstPageSpeed, &QToolButton::clicked, this, &TPreviewForm::FirstPageSpeedClick);
    connect(PrevPageSpeed, &QToolButton::clicked, this, &TPreviewForm::PrevPageSpeedClick);
    connect(NextPageSpeed, &QToolButton::clicked, this, &TPreviewForm::NextPageSpeedClick);
    connect(LastPageSpeed, &QToolButton::clicked, this, &TPreviewForm::LastPageSpeedClick);
    // A choice of the user only; the program's own selections do not lay out.
    connect(ZoomBox, &QComboBox::activated, this, &TPreviewForm::ZoomBoxChange);
    connect(ZoomCursorBut, &QToolButton::clicked, this, &TPreviewForm::ZoomCursorButClick);
    connect(HandCursorBut, &QToolButton::clicked, this, &TPreviewForm::HandCursorButClick);
    // Qt emits released before clicked, so the zoom entry is reset to whole page before the
    // clicked relayout runs.
    connect(OnePageBut, &QToolButton::released, this, &TPreviewForm::OnePageButMouseUp);
    connect(OnePageBut, &QToolButton::clicked, this, &TPreviewForm::ScrollBox1Resize);
    connect(TwoPageBut, &QToolButton::clicked, this, &TPreviewForm::TwoPageButClick);
    // A print that fails says so here, not inside the button's signal.
    connect(ToolButton4, &QToolButton::clicked, this, GuardedSlot(this, &TPreviewForm::ToolButton4Click));
}

void TPreviewForm::BuildPages(QObject *)
{
    // The progress callback is installed only while pages are recorded and is cleared afterwards.
    Viewer->OnPageEvent = [this](QObject *sender, int page, bool &stop) { ShowPageProgress(sender, page, stop); };
    Viewer->PrintPreview(*PageRecorder);
    Viewer->OnPageEvent = nullptr;
    // ProgressStopFlag is the flag ShowPageProgress reads, so Aborted records whether the user
    // stopped.
    Aborted = ProgressStopFlag;
    StopProgress();
}

void TPreviewForm::PrintPages(QObject *)
{
    Viewer->OnPageEvent = [this](QObject *sender, int page, bool &stop) { ShowPageProgress(sender, page, stop); };
    // Prints the range PrintWithDialog chose, with the same progress handling as BuildPages.
    Viewer->Print(FromPage, ToPage, PageRecorder.get());
    Viewer->OnPageEvent = nullptr;
    Aborted = ProgressStopFlag;
    StopProgress();
}

void TPreviewForm::ShowPageProgress(QObject *, int page, bool &stop)
{
    // stop is only ever set here, never cleared, so a cancel holds for the rest of the run.
    if (ProgressStopFlag)
        stop = true;
    else if (page == 0)
        SetProgressText(QStringLiteral("Разбивка на листы..."));
    else
        SetProgressText(QStringLiteral("Лист ") + QString::number(page));
    // The cancel button of the progress window is seen here.
    QCoreApplication::processEvents();
}

void TPreviewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Non-spontaneous shows come from the program, not from the window system re-exposing the
    // window, so restoring the window keeps the current page.
    if (!event->spontaneous())
        FormShow();
}

void TPreviewForm::FormShow()
{
    SetCurPage(0);
    CheckEnable();
}

void TPreviewForm::SetCurPage(int n)
{
    CurPage = n;
    // n is zero-based: page 0 of 12 shows as sheet 1 of 12.
    StatusPanel0->setText(QStringLiteral("Лист %1 из %2").arg(n + 1).arg(PageRecorder->PageCount()));
    PB1->update();
    PB2->update();
}

void TPreviewForm::CheckEnable()
{
    const int count = PageRecorder->PageCount();
    // For example, with 3 pages and CurPage 2, next and last are disabled while previous and first
    // stay enabled.
    NextPageSpeed->setEnabled(CurPage + 1 < count);
    LastPageSpeed->setEnabled(CurPage + 1 < count);
    PrevPageSpeed->setEnabled(CurPage > 0);
    FirstPageSpeed->setEnabled(CurPage > 0);
}

void TPreviewForm::FirstPageSpeedClick()
{
    SetCurPage(0);
    CheckEnable();
}

void TPreviewForm::PrevPageSpeedClick()
{
    SetCurPage(CurPage - 1);
    CheckEnable();
}

void TPreviewForm::NextPageSpeedClick()
{
    SetCurPage(CurPage + 1);
    CheckEnable();
}

void TPreviewForm::LastPageSpeedClick()
{
    SetCurPage(PageRecorder->PageCount() - 1);
    CheckEnable();
}

void TPreviewForm::ScrollBox1Resize()
{
    // Showing or hiding the scroll bars resizes the box again from inside
    // the layout; that resize only asks for one more pass. The bars are
    // decided from the box's own size, never from what the bars left of it:
    // a fitted page that needs them would stop needing them once they
    // shrink it, and so on without end.
    if (InLayout) {
        LayoutAgain = true;
        return;
    }
    InLayout = true;
    // At most two passes. The second runs only when a nested resize during the first set
    // LayoutAgain.
    for (int pass = 0; pass < 2; ++pass) {
        LayoutAgain = false;
        // Without bars first; a page that then needs them is laid out in
        // the room they leave, and they stay.
        const bool bars = LayoutPages(false);
        if (bars)
            LayoutPages(true);
        const Qt::ScrollBarPolicy policy = bars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        ScrollBox1->setHorizontalScrollBarPolicy(policy);
        ScrollBox1->setVerticalScrollBarPolicy(policy);
        if (!LayoutAgain)
            break;
    }
    // Cleared so the next outside resize lays out again instead of only flagging.
    InLayout = false;
}

bool TPreviewForm::LayoutPages(bool bars)
{
    // An empty selection (-1) would index ZoomScales out of range, so it falls back to whole page.
    if (ZoomBox->currentIndex() < 0)
        ZoomBox->setCurrentIndex(0);
    const TMetaFilePrinter &pages = *PageRecorder;
    // With no paper size it returns false, so the caller turns the bars off.
    if (pages.PaperWidth <= 0 || pages.PaperHeight <= 0)
        return false; // nothing laid out
    // The bar extent is taken off both width and height, as if both bars show.
    const int extent = bars ? ScrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1) : 0;
    const QSize client = ScrollBox1->size() - QSize(extent, extent);
    const double ppi = logicalDpiY();
    const int entry = ZoomBox->currentIndex();
    double scale;
    // Fits the height less a 20 pixel margin: a 960 pixel client, a 96 dpi screen and a paper of
    // 3300 at 300 ppi (11 inches) give 940 / 96 / 11, about 0.89.
    if (entry == 0)
        scale = (client.height() - 20) / ppi / (double(pages.PaperHeight) / pages.PixelsPerInchY);
    else if (entry == 1)
        scale = (client.width() - 20) / ppi / (double(pages.PaperWidth) / pages.PixelsPerInchX);
    else if (entry == 2)
        scale = Zoom;
    else
        scale = ZoomScales[entry - 3];
    // Two pages only at the whole-page zoom.
    if (entry != 0)
        OnePageBut->setChecked(true);

    // Paper size in screen pixels: scale 1.0, 96 dpi and 3300 at 300 ppi give 1056.
    const int pageHeight = int(ppi * scale * pages.PaperHeight / pages.PixelsPerInchY);
    const int pageWidth = int(scale * ppi * pages.PaperWidth / pages.PixelsPerInchX);
    PagePanel->resize(pageWidth, pageHeight);
    const bool two = TwoPageBut->isChecked();
    PagePanel2->setVisible(two);
    PagePanel2->resize(PagePanel->size());

    // Needed width: 10 pixels each side of every sheet, so the two sheets are 20 apart.
    const int w = pageWidth + 20 + (two ? PagePanel2->width() + 20 : 0);
    const int h = pageHeight + 20;
    // Pages that fit leave the container one pixel short of the client; otherwise it takes the
    // pages' size and becomes scrollable.
    ContainPanel->resize(w < client.width() ? client.width() - 1 : w, h < client.height() ? client.height() - 1 : h);

    // Centred vertically when there is room, otherwise a 10 pixel top margin.
    const int top = pageHeight + 20 < ContainPanel->height() ? ContainPanel->height() / 2 - pageHeight / 2 : 10;
    // w - 20 is the sheets' width with their gap, so the pair is centred as a whole.
    const int left = w < ContainPanel->width() ? ContainPanel->width() / 2 - (w - 20) / 2 : 10;
    PagePanel->move(left, top);
    PagePanel2->move(left + pageWidth + 20, top);

    // Storing the scale used lets entry 2 and mouse zoom continue from a fitted scale.
    Zoom = scale;
    // Tested against the whole width needed, so the second page of two can
    // be scrolled to as well.
    return ScrollBox1->width() < w || ScrollBox1->height() < h;
}

void TPreviewForm::ZoomBoxChange()
{
    // The second pass sees the scroll bars the first one set.
    ScrollBox1Resize();
    ScrollBox1Resize();
}

void TPreviewForm::FitPageButClick()
{
    // Selects whole page and then lays out as a user choice does, twice.
    ZoomBox->setCurrentIndex(0);
    ZoomBoxChange();
}

void TPreviewForm::FitWidthButClick()
{
    ZoomBox->setCurrentIndex(1);
    ZoomBoxChange();
}

void TPreviewForm::ZoomCursorButClick()
{
    // Uses the cursors the constructor registered under these ids.
    PB1->setCursor(Screen::Cursor(crZoomCursor));
    PB2->setCursor(Screen::Cursor(crZoomCursor));
}

void TPreviewForm::HandCursorButClick()
{
    PB1->setCursor(Screen::Cursor(crHandCursor));
    PB2->setCursor(Screen::Cursor(crHandCursor));
}

void TPreviewForm::OnePageButMouseUp()
{
    // Two pages show only at the whole-page zoom, so changing page mode returns to it; any other
    // entry would check OnePageBut again in LayoutPages.
    ZoomBox->setCurrentIndex(0);
    ScrollBox1Resize();
}

void TPreviewForm::TwoPageButClick()
{
    ZoomBox->setCurrentIndex(0);
    ScrollBox1Resize();
}

void TPreviewForm::ToolButton4Click()
{
    PrintWithDialog();
}

void TPreviewForm::PrintWithDialog()
{
    // The dialog's page range runs from 1 to the page count.
    const int count = PageRecorder->PageCount();
    PrintDialog1.MaxPage = count;
    PrintDialog1.ToPage = count;
    PrintDialog1.AllowPageNums = true;
    // A cancelled dialog prints nothing and keeps the previous FromPage and ToPage.
    if (!PrintDialog1.Execute(this))
        return;
    if (PrintDialog1.PrintRange == prPageNums) {
        FromPage = PrintDialog1.FromPage;
        ToPage = PrintDialog1.ToPage;
    } else {
        // All pages are all pages, whatever range was typed in an earlier run.
        FromPage = 1;
        ToPage = count;
    }
    RunWithProgress(0, QStringLiteral("Подготовка данных..."), [this](QObject *sender) { PrintPages(sender); });
}

void TPreviewForm::DrawPage(QPainter &painter, int page)
{
    // A page states no colour where the text is black; the grey box around
    // must not lend it its light pen.
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // Plays the recorded page through the coordinate mapping PBPaint set up.
    PageRecorder->MetaFile(page).play(&painter);
}

void TPreviewForm::PBPaint(QWidget *box)
{
    QPainter painter(box);
    painter.fillRect(box->rect(), Qt::white); // the sheet, with or without a page on it
    // PB1 shows the current page and PB2 the next one.
    const int page = box == PB1 ? CurPage : CurPage + 1;
    if (box == PB2 && !TwoPageBut->isChecked())
        return;
    if (page < 0 || page >= PageRecorder->PageCount())
        return;
    const TMetaFilePrinter &pages = *PageRecorder;
    if (!pages.Ready(page)) {
        // Its piece is laid out again off this thread: the page is drawn
        // once it is there.
        if (!m_pendingPaint.isActive())
            m_pendingPaint.start();
        return;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setViewport(box->rect());
    // Maps paper units onto the box, with the window origin at minus the offsets, so recorded
    // content at 0,0 lands at OffsetX, OffsetY on the sheet.
    painter.setWindow(-pages.OffsetX, -pages.OffsetY, pages.PaperWidth, pages.PaperHeight);
    DrawPage(painter, page);
}

void TPreviewForm::PB1MouseDown(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (ZoomCursorBut->isChecked()) {
        // The clicked point is kept as a fraction of the page before it is resized: a click at x
        // 528 on a 1056 wide page gives 0.5.
        const float fx = float(pos.x()) / float(PagePanel->width());
        const float fy = float(pos.y()) / float(PagePanel->height());
        if (event->buttons() & Qt::LeftButton) {
            // Each click scales by 1.5; zoom grows only while under 20 and shrinks only while over
            // 0.1.
            if (Zoom < 20)
                Zoom *= 1.5;
        } else if (event->buttons() & Qt::RightButton) {
            if (Zoom > 0.1)
                Zoom /= 1.5;
        }
        // Entry 2 makes LayoutPages use the new Zoom; it also returns the view to one page.
        ZoomBox->setCurrentIndex(2);
        ScrollBox1Resize();
        // The clicked point comes to the middle.
        ScrollBox1->horizontalScrollBar()->setValue(int(PagePanel->width() * fx) - ScrollBox1->width() / 2);
        ScrollBox1->verticalScrollBar()->setValue(int(PagePanel->height() * fy) - ScrollBox1->height() / 2);
    } else if (HandCursorBut->isChecked()) {
        // Hand mode remembers the press point within PB1.
        HandDragging = true;
        DragX = pos.x();
        DragY = pos.y();
    }
}

void TPreviewForm::PB1MouseMove(QMouseEvent *event)
{
    if (!HandDragging)
        return;
    const QPoint pos = event->position().toPoint();
    QScrollBar *hb = ScrollBox1->horizontalScrollBar();
    QScrollBar *vb = ScrollBox1->verticalScrollBar();
    // DragX and DragY stay at the press point. PB1 moves with the scroll, so once the view has
    // followed the drag the pointer is over the grabbed point again and the difference falls to
    // zero.
    hb->setValue(hb->value() + (DragX - pos.x()));
    vb->setValue(vb->value() + (DragY - pos.y()));
}

void TPreviewForm::PB1MouseUp()
{
    HandDragging = false;
}

bool TPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    // Paint and mouse events of both boxes are consumed here, so PB2 ignores the mouse and neither
    // box runs its own painting.
    if (watched == PB1 || watched == PB2) {
        auto *box = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint: PBPaint(box); return true;
        case QEvent::MouseButtonPress:
            if (box == PB1)
                PB1MouseDown(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseMove:
            if (box == PB1)
                PB1MouseMove(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseButtonRelease:
            if (box == PB1)
                PB1MouseUp();
            return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
