// zevrin --wall: one window with a grid of live views (1, 2x2, 3x3 or 4x4 by
// the number of devices). A double-click shows one view on the whole screen;
// Escape brings the grid back.
#pragma once

#include "device_address.h"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

class QGridLayout;
class WallView;

// The side of the square grid for count views: 1, 2, 3 or 4.
int WallGridSide(std::size_t count);

class WallWindow : public QWidget {
    Q_OBJECT
public:
    WallWindow(const std::vector<DeviceAddress>& devices, int32_t transport, QWidget* parent = nullptr);
    // Stops every view's stream, all at once.
    ~WallWindow() override;

    const std::vector<WallView*>& Views() const { return m_views; }
    // The view shown alone, or -1 for the grid.
    int Single() const { return m_single; }
    void ShowSingle(int index);
    void ShowGrid();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StopAll();

    std::vector<WallView*> m_views;
    QGridLayout* m_grid = nullptr;
    int m_single = -1;
    QRect m_gridGeometry;
};
