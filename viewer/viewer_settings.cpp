/*
 * Reads and writes the viewer's remembered values through one QSettings store, all through text
 * keys. The device is stored as HOST:PORT text under device/address, the dialog geometry as raw
 * bytes under window/geometry, and each switch under options/ followed by its table key. A switch
 * whose table row has no key always reads as off and is never written.
 */
#include "viewer_settings.h"

namespace {

const SwitchInfo& InfoOf(Switch s)
{
    return kSwitches[static_cast<std::size_t>(s)];
}

}  // namespace

QString DeviceText(const DeviceAddress& device)
{
    return QStringLiteral("%1:%2").arg(QString::fromStdString(device.host)).arg(device.port);
}

ViewerSettings::ViewerSettings()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zevrin"), QStringLiteral("zevrin"))
{
}

std::optional<DeviceAddress> ViewerSettings::Device() const
{
    const QString text = m_settings.value(QStringLiteral("device/address")).toString();
    // An absent or empty value gives no device, so the caller falls back to its own default.
    if (text.isEmpty())
        return std::nullopt;
    // A hand-edited value that is no address is ignored.
    return ParseDeviceAddress(text.toStdString());
}

void ViewerSettings::SetDevice(const DeviceAddress& device)
{
    m_settings.setValue(QStringLiteral("device/address"), DeviceText(device));
}

QByteArray ViewerSettings::Geometry() const
{
    return m_settings.value(QStringLiteral("window/geometry")).toByteArray();
}

void ViewerSettings::SetGeometry(const QByteArray& geometry)
{
    m_settings.setValue(QStringLiteral("window/geometry"), geometry);
}

bool ViewerSettings::SwitchOn(Switch s) const
{
    if (InfoOf(s).settingKey == nullptr)
        return false;
    // The default false makes a switch that was never stored read as off.
    return m_settings.value(QStringLiteral("options/") + QLatin1String(InfoOf(s).settingKey), false).toBool();
}

void ViewerSettings::SetSwitch(Switch s, bool on)
{
    if (InfoOf(s).settingKey == nullptr)
        return;
    m_settings.setValue(QStringLiteral("options/") + QLatin1String(InfoOf(s).settingKey), on);
}
