/*
 * Lays out one WallView per device in a square grid and switches between that grid and one view
 * stretched over the screen. The index captured in each view's double-click handler picks the
 * view. m_single holds that index, or -1 for the grid, and m_gridGeometry keeps the window's grid
 * geometry so the window can return to it. A one-second timer refreshes every view's state line.
 * The views' streams start at the end of construction and are stopped in parallel both on close
 * and on destruction.
 */
#include "wall_window.h"

#include "wall_view.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <future>

namespace {

constexpr QSize kViewSize(480, 290);  // a 16:9 picture of 480 x 270 and its line

}  // namespace

int WallGridSide(std::size_t count)
{
    int side = 1;
    // Smallest side whose square holds count, capped at 4: 0 and 1 give 1, 2 to 4 give 2, 5 to 9
    // give 3, and 10 or more give 4.
    while (static_cast<std::size_t>(side * side) < count && side < 4)
        ++side;
    return side;
}

WallWindow::WallWindow(const std::vector<DeviceAddress>& devices, int32_t transport, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Zevrin wall"));
    setWindowIcon(QIcon(QStringLiteral(":/zevrin/zevrin.png")));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    setPalette(dark);
    setAutoFillBackground(true);

    const int side = WallGridSide(devices.size());
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setSpacing(2);
    for (int i = 0; i < side; ++i) {
        m_grid->setRowStretch(i, 1);
        m_grid->setColumnStretch(i, 1);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        auto* view = new WallView(devices[i], transport, this);
        const int index = static_cast<int>(i);
        // Row-major placement: with side 3, index 4 goes to row 1, column 1.
        m_grid->addWidget(view, index / side, index % side);
        connect(view, &WallView::doubleClicked, this, [this, index] {
            // The same double-click enters single view from the grid and leaves it again from
            // single view.
            if (m_single < 0)
                ShowSingle(index);
            else
                ShowGrid();
        });
        m_views.push_back(view);
    }

    QSize size(kViewSize.width() * side, kViewSize.height() * side);
    // Each cell asks for 480 x 290; with side 3 that is 1440 x 870, shrunk to the primary screen's
    // available area.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] {
        for (WallView* view : m_views)
            view->UpdateState();
    });
    timer->start();
    // Streams start only after the layout and the timer exist; each Start returns at once.
    for (WallView* view : m_views)
        view->Start();
}

WallWindow::~WallWindow()
{
    StopAll();
}

void WallWindow::StopAll()
{
    // Each stop may wait for the rest of a pause between attempts: stop them
    // side by side, not one after the other.
    std::vector<std::future<void>> stops;
    // Example: with four views each waiting out a pause, the parallel stops take about the longest
    // pause instead of the sum of all four.
    for (WallView* view : m_views)
        stops.push_back(std::async(std::launch::async, [view] { view->Stop(); }));
    for (auto& stop : stops)
        stop.wait();
}

void WallWindow::ShowSingle(int index)
{
    if (index < 0 || index >= static_cast<int>(m_views.size()))
        return;
    // Geometry is saved only when leaving the grid, so moving from one single view to another
    // keeps the grid's geometry.
    if (m_single < 0)
        m_gridGeometry = geometry();
    m_single = index;
    // The grid stands still while one view covers the window.
    m_grid->setEnabled(false);
    for (int i = 0; i < static_cast<int>(m_views.size()); ++i) {
        m_views[static_cast<std::size_t>(i)]->setVisible(i == index);
        m_views[static_cast<std::size_t>(i)]->SetLineVisible(false);
    }
    // There may be no window manager to honour the full-screen state: place
    // the window over the whole screen as well.
    setWindowState(windowState() | Qt::WindowFullScreen);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // The disabled layout no longer places the shown view, so it is set over the whole window by
    // hand.
    m_views[static_cast<std::size_t>(index)]->setGeometry(rect());
    raise();
    activateWindow();
}

void WallWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the single view covering the window when the window manager resizes it.
    if (m_single >= 0)
        m_views[static_cast<std::size_t>(m_single)]->setGeometry(rect());
}

void WallWindow::ShowGrid()
{
    if (m_single < 0)
        return;
    m_single = -1;
    for (WallView* view : m_views) {
        view->SetLineVisible(true);
        view->setVisible(true);
    }
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    // Restores the grid geometry saved by ShowSingle.
    setGeometry(m_gridGeometry);
    m_grid->setEnabled(true);
    // Re-lays out the grid at once after it is enabled again, instead of waiting for the next
    // layout pass.
    m_grid->activate();
    activateWindow();
}

void WallWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_single >= 0) {
        ShowGrid();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WallWindow::closeEvent(QCloseEvent* event)
{
    // The streams are stopped before the window finishes closing.
    StopAll();
    QWidget::closeEvent(event);
}
