// What the viewer remembers between runs (QSettings, in the user's
// configuration folder: $XDG_CONFIG_HOME/zevrin/zevrin.conf): the device
// chosen with Device..., the dialog's geometry and the window menu's
// switches. Command-line options override them for one run and are not
// stored.
#pragma once

#include "device_address.h"
#include "viewer_options.h"

#include <QByteArray>
#include <QSettings>

#include <optional>

class ViewerSettings {
public:
    ViewerSettings();

    std::optional<DeviceAddress> Device() const;
    void SetDevice(const DeviceAddress& device);

    QByteArray Geometry() const;
    void SetGeometry(const QByteArray& geometry);

    bool SwitchOn(Switch s) const;
    void SetSwitch(Switch s, bool on);

private:
    QSettings m_settings;
};

// HOST:PORT, as ParseDeviceAddress reads it.
QString DeviceText(const DeviceAddress& device);
