/*
 * Builds the main dialog by hand from a dialog-unit template, runs its window menu and buttons,
 * and turns viewer notifications into control updates. CreateControls makes the controls.
 * OnInitDialog then makes the native video view window, hands its id to the viewer core, builds
 * the window menu, and loads the captions and combo items. The core's callback posts a
 * ViewerNotifyEvent to the dialog, and event() routes it to OnViewerNotify on the UI thread, which
 * enables the options after stream info and applies resolution and audio choices. Closing or
 * destroying the dialog shuts the core down before the view is destroyed.
 */
#include "zevrin_dlg.h"

#include "about_dlg.h"
#include "dialog_texts.h"
#include "dialog_units.h"
#include "display_platform.h"
#include "viewer_notify.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>

namespace {

constexpr const char* kAboutText = "&About Zevrin...";  // IDS_ABOUTBOX

// The template, in dialog units (x, y, width, height). Combo heights come
// from the combo's own size: the template's 30 units include the drop-down
// list, which Qt opens as a separate popup.
struct TemplateItem {
    // Control id as GetDlgItem maps it.
    int id;
    int x, y, width, height;
};
constexpr int kDialogWidthDlu = 745;
constexpr int kDialogHeightDlu = 422;
constexpr TemplateItem kTemplate[] = {
    {IDC_START, 598, 20, 50, 27},     {IDC_CLOSE, 666, 20, 50, 27},      {IDC_OPTION_GROUP, 574, 62, 164, 92},
    {IDC_RES_LABEL, 583, 78, 39, 8},  {IDC_RES_COMBO, 624, 76, 101, 0},  {IDC_SET, 633, 126, 50, 14},
    {IDC_VIDEO_VIEW, 7, 7, 559, 408}, {IDC_AUDIO_LABEL, 584, 97, 39, 8}, {IDC_AUDIO_COMBO, 625, 95, 101, 0},
};

// The right column's width and the margins of the layout, in pixels.
constexpr int kRightColumn = 264;
constexpr int kMargin = 8;

// The selected item, or -1 when nothing is selected or the text was edited
// away from the selected item.
int SelectedIndex(const QComboBox* combo)
{
    // Example: item 1 selected and its text then typed over gives -1, so an edited combo passes no
    // choice to Set.
    const int index = combo->currentIndex();
    if (index < 0)
        return -1;
    if (combo->isEditable() && combo->currentText() != combo->itemText(index))
        return -1;
    return index;
}

QRect ClientRect(const QWidget* control)
{
    // A missing control gives an empty rect at 0,0, so edges computed from it start at 0.
    return control != nullptr ? control->geometry() : QRect();
}

// Right edge as the layout table means it: left + width.
int RightEdge(const QRect& rect)
{
    // Unlike QRect::right, which is left + width - 1.
    return rect.x() + rect.width();
}

}  // namespace

// The core's callback only posts an event, so it never blocks whichever thread calls it.
CZevrinDlg::CZevrinDlg(DeviceAddress device, StreamTap* tap)
    : QDialog(nullptr),
      m_view(std::make_unique<CVideoView>()),
      m_core(
          std::move(device), [this](int code) { PostViewerNotify(this, code); }, tap)
{
    m_hIcon = QIcon(QStringLiteral(":/zevrin/zevrin.png"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Zevrin"));
    setFont(DialogFont(font()));
    CreateControls();
    // OnInitDialog uses the controls from CreateControls, so it must come second.
    OnInitDialog();
}

CZevrinDlg::~CZevrinDlg()
{
    // The worker must be gone (and the player closed) before the view's
    // window goes away.
    m_core.Shutdown();
    m_view.reset();
}

void CZevrinDlg::CreateControls()
{
    const DialogUnits units(font());
    resize(units.ToPixelsX(kDialogWidthDlu), units.ToPixelsY(kDialogHeightDlu));

    // Template order: it is also the stacking and tab order.
    m_start = new QPushButton(QStringLiteral("打开"), this);
    m_close = new QPushButton(QStringLiteral("关闭"), this);
    m_optionGroup = new QGroupBox(QStringLiteral("选项"), this);
    m_resLabel = new QLabel(QStringLiteral("分辨率:"), this);
    m_resCombo = new QComboBox(this);
    m_set = new QPushButton(QStringLiteral("设置"), this);
    m_audioLabel = new QLabel(QStringLiteral("音频:"), this);
    m_audioCombo = new QComboBox(this);

    // Editable with NoInsert: typed text never becomes an item, which is why SelectedIndex
    // compares the text with the selected item.
    for (QComboBox* combo : {m_resCombo, m_audioCombo}) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setDuplicatesEnabled(true);
    }
    // Start is the default button, so Enter in the dialog presses it.
    m_start->setDefault(true);

    for (const TemplateItem& item : kTemplate) {
        // IDC_VIDEO_VIEW maps to no control here, so its row is skipped and the view is placed in
        // OnInitDialog.
        QWidget* control = GetDlgItem(item.id);
        if (control == nullptr)
            continue;
        QRect rect = units.ToPixels(item.x, item.y, item.width, item.height);
        if (item.height == 0)
            rect.setHeight(control->sizeHint().height());
        control->setGeometry(rect);
    }

    connect(m_start, &QPushButton::clicked, this, &CZevrinDlg::OnBnClickedStart);
    connect(m_close, &QPushButton::clicked, this, &CZevrinDlg::OnBnClickedClose);
    connect(m_set, &QPushButton::clicked, this, &CZevrinDlg::OnBnClickedSet);
}

QWidget* CZevrinDlg::GetDlgItem(int id) const
{
    switch (id) {
        case IDC_START:
            return m_start;
        case IDC_CLOSE:
            return m_close;
        case IDC_OPTION_GROUP:
            return m_optionGroup;
        case IDC_RES_LABEL:
            return m_resLabel;
        case IDC_RES_COMBO:
            return m_resCombo;
        case IDC_SET:
            return m_set;
        case IDC_AUDIO_LABEL:
            return m_audioLabel;
        case IDC_AUDIO_COMBO:
            return m_audioCombo;
        default:
            return nullptr;
    }
}

void CZevrinDlg::OnInitDialog()
{
    // The view is a native child window of the dialog's own window.
    (void)winId();
    const DialogUnits units(font());
    // The view is parented to the dialog's QWindow and created before its id goes to the core.
    m_view->setParent(windowHandle());
    // The same rectangle as the IDC_VIDEO_VIEW template row.
    m_view->setGeometry(units.ToPixels(7, 7, 559, 408));
    m_view->create();
    m_core.SetViewWindow(static_cast<uintptr_t>(m_view->winId()));
    m_view->show();

    // The window menu stands in for the system menu, which the window
    // manager owns on X11: Alt+Space or a right-click on the dialog's free
    // area opens it.
    m_sysMenu = std::make_unique<QMenu>();
    struct SysItem {
        int id;
        const char* text;
    };
    const SysItem items[] = {
        {SC_RESTORE, "&Restore"}, {SC_MINIMIZE, "Mi&nimize"}, {SC_MAXIMIZE, "Ma&ximize"}, {SC_CLOSE, "&Close"}};
    for (const SysItem& item : items) {
        // Close gets a separator above it.
        if (item.id == SC_CLOSE)
            m_sysMenu->addSeparator();
        QAction* action = m_sysMenu->addAction(QString::fromLatin1(item.text));
        const int id = item.id;
        // The id in the action's data lets aboutToShow find Restore and Maximize.
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnSysCommand(id); });
    }
    const QString aboutText = QString::fromLatin1(kAboutText);
    if (!aboutText.isEmpty()) {
        m_sysMenu->addSeparator();
        QAction* about = m_sysMenu->addAction(aboutText);
        about->setData(int(IDM_ABOUTBOX));
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    }
    connect(m_sysMenu.get(), &QMenu::aboutToShow, this, [this] {
        // Restore is enabled only when minimized or maximized, and Maximize only when not
        // maximized; Minimize and Close are not touched.
        const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized));
        for (QAction* action : m_sysMenu->actions()) {
            const int id = action->data().toInt();
            if (id == SC_RESTORE)
                action->setEnabled(!normal);
            else if (id == SC_MAXIMIZE)
                action->setEnabled(!(windowState() & Qt::WindowMaximized));
        }
    });
    auto* altSpace = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    // Alt+Space opens the menu at the dialog's top-left corner.
    connect(altSpace, &QShortcut::activated, this, [this] { ShowSystemMenu(mapToGlobal(QPoint(0, 0))); });

    setWindowIcon(m_hIcon);
    setWindowTitle(QString::fromLatin1(kMainCaption));
    // Captions from the table replace the ones given at creation, set according to the control's
    // type.
    for (const ControlText& caption : kRunTimeCaptions) {
        const QString text = QString::fromLatin1(caption.text);
        QWidget* control = GetDlgItem(caption.id);
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(control))
            group->setTitle(text);
    }
    for (const char* text : kResolutionItems)
        m_resCombo->addItem(QString::fromLatin1(text));
    for (const char* text : kAudioItems)
        m_audioCombo->addItem(QString::fromLatin1(text));

    // The options stay disabled with no selection until VN_STREAM_INFO reports the stream's
    // values.
    m_resCombo->setEnabled(false);
    m_audioCombo->setEnabled(false);
    m_set->setEnabled(false);
    m_resCombo->setCurrentIndex(-1);
    m_audioCombo->setCurrentIndex(-1);

    m_view->m_pOwner = this;
    m_start->setFocus();
}

void CZevrinDlg::ShowSystemMenu(const QPoint& globalPos)
{
    m_sysMenu->popup(globalPos);
}

void CZevrinDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QWidget* child = childAt(event->pos());
    // The free area and the group box open the window menu; other children keep their own context
    // menu handling.
    if (child == nullptr || child == m_optionGroup) {
        ShowSystemMenu(event->globalPos());
        event->accept();
        return;
    }
    QDialog::contextMenuEvent(event);
}

void CZevrinDlg::OnSysCommand(int id)
{
    // Both checks compare id & 0xFFF0, so the low four bits of the id are ignored.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.exec();
        return;
    }
    switch (id & 0xFFF0) {
        case SC_CLOSE:
            close();
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_RESTORE:
            showNormal();
            break;
        default:
            break;
    }
}

bool CZevrinDlg::event(QEvent* event)
{
    // Runs for every event before dispatch; PostViewerNotify marks its events with
    // MarkEventHandedOver.
    MarkEventTaken(event);
    if (event->type() == WM_VIEWER_NOTIFY) {
        // The second argument is unused and is passed as 0.
        OnViewerNotify(static_cast<ViewerNotifyEvent*>(event)->code(), 0);
        return true;
    }
    return QDialog::event(event);
}

void CZevrinDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes the dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CZevrinDlg::closeEvent(QCloseEvent* event)
{
    // The core is shut down before the base handler ends the modal loop, so the stream has stopped
    // before exec returns.
    m_core.Shutdown();
    QDialog::closeEvent(event);  // ends the modal loop (rejected)
}

void CZevrinDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The resize that comes with the first show carries no old size: until
    // the first real size change the controls stand where the template put
    // them.
    if (event->oldSize().isValid())
        OnSize(0, event->size().width(), event->size().height());
}

void CZevrinDlg::OnSize(int, int cx, int cy)
{
    // p is the left edge of the right column.
    int p = 0;
    if (m_view != nullptr) {
        // Example: cx 1000 and cy 600 give p 736, a view at 8,8 sized 728 x 584, and Start's left
        // edge at 796.
        p = cx - kRightColumn;
        // X has no windows of zero or negative size: a smaller request shows
        // a one-pixel view.
        m_view->setGeometry(kMargin, kMargin, std::max(1, cx - kRightColumn - kMargin), std::max(1, cy - 2 * kMargin));
        m_view->update();
    }

    auto place = [](QWidget* control, int left, int right) {
        if (control == nullptr)
            return;
        QRect rect = control->geometry();
        // Keeps y and height from the template; only x and width change.
        rect = QRect(left, rect.y(), right - left, rect.height());
        // A right edge left of the left edge gives width 0 rather than a negative width.
        control->setGeometry(rect.x(), rect.y(), std::max(0, rect.width()), rect.height());
        control->update();
    };
    // Each edge comes from the rectangles computed before it in this pass.
    const QRect start = ClientRect(m_start);
    const int startLeft = p + 60;
    place(m_start, startLeft, startLeft + start.width());
    // Close sits 30 pixels right of Start's new right edge, so Start must be placed first.
    const int closeLeft = RightEdge(ClientRect(m_start)) + 30;
    place(m_close, closeLeft, closeLeft + ClientRect(m_close).width());
    place(m_optionGroup, p + 8, cx - 8);
    const QRect group = ClientRect(m_optionGroup);
    place(m_resLabel, group.x() + 8, group.x() + 8 + ClientRect(m_resLabel).width());
    // The combos stretch to 8 pixels inside the group's right edge.
    place(m_resCombo, RightEdge(ClientRect(m_resLabel)) + 8, RightEdge(group) - 8);
    place(m_audioLabel, group.x() + 8, group.x() + 8 + ClientRect(m_audioLabel).width());
    place(m_audioCombo, RightEdge(ClientRect(m_audioLabel)) + 8, RightEdge(group) - 8);
    place(m_set, group.x() + 100, group.x() + 100 + ClientRect(m_set).width());
}

void CZevrinDlg::OnBnClickedStart()
{
    m_core.Start();
}

void CZevrinDlg::ShowPictureState()
{
    // Recomputed on stream info, after the player may have failed to open.
    const std::string notice =
        m_pictureReport.Update(m_core.PlayerFailed(), QGuiApplication::platformName().toStdString());
    m_view->SetNotice(QString::fromStdString(notice));
}

long CZevrinDlg::OnViewerNotify(int wParam, long)
{
    switch (wParam) {
        case VN_STREAM_INFO: {
            ShowPictureState();
            const ViewerCore::Selections selections = m_core.ReadSelections();
            // An unset selection leaves the combo alone; -1 clears it without checking a view
            // item.
            if (selections.resolution) {
                m_resCombo->setCurrentIndex(*selections.resolution);
                if (*selections.resolution != -1)
                    m_view->CheckResolutionItem(*selections.resolution);
            }
            if (selections.audio) {
                // A value that is no item index clears the selection.
                const int32_t enable = *selections.audio;
                m_audioCombo->setCurrentIndex(enable == 0 || enable == 1 ? enable : -1);
                m_view->CheckAudioItem(enable);
            }
            // The options become usable only once the stream has described itself.
            m_resCombo->setEnabled(true);
            m_audioCombo->setEnabled(true);
            m_set->setEnabled(true);
            break;
        }
        case VN_STREAM_CLOSED:
            m_view->update();
            break;
        case ID_RES_1920X1080:
        case ID_RES_1280X720:
        case ID_RES_720X576:
        case ID_RES_320X240: {
            // The offset from ID_RES_1920X1080 is used as the combo index: ID_RES_1920X1080 itself
            // gives 0.
            const int index = wParam - ID_RES_1920X1080;
            // A non-zero result leaves the view's check and the combo unchanged.
            if (m_core.ApplyResolution(index) != 0)
                break;
            m_view->CheckResolutionItem(index);
            m_resCombo->setCurrentIndex(index);
            break;
        }
        case ID_AUDIO_OFF:
        case ID_AUDIO_ON: {
            const int enable = wParam == ID_AUDIO_ON ? 1 : 0;
            // As with resolution, a non-zero result leaves the view and the combo as they were.
            if (m_core.ApplyAudio(enable) != 0)
                break;
            m_view->CheckAudioItem(enable);
            m_audioCombo->setCurrentIndex(enable);
            break;
        }
        case VN_FULLSCREEN_ON:
        case VN_FULLSCREEN_OFF:
            m_core.FullScreenChanged(wParam == VN_FULLSCREEN_ON);
            break;
        default:
            break;
    }
    return 0;
}

void CZevrinDlg::ShowTip(const QString& text)
{
    // Modal: returns only after the box is dismissed.
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kTipCaption), text, QMessageBox::Ok, this);
    box.exec();
}

void CZevrinDlg::OnBnClickedSet()
{
    // Each combo passes -1 when it has no selection or its text was edited.
    if (m_core.Set(SelectedIndex(m_resCombo), SelectedIndex(m_audioCombo))) {
        ShowTip(QString::fromLatin1(kSetSucceeded));
        return;
    }
    ShowTip(QString::fromLatin1(kSetFailed));
}

void CZevrinDlg::OnBnClickedClose()
{
    m_view->update();
    // If Close reports failure, the controls stay enabled.
    if (!m_core.Close())
        return;
    // Resolution and Set are disabled again until the next stream info enables them.
    m_resCombo->setEnabled(false);
    m_set->setEnabled(false);
}
