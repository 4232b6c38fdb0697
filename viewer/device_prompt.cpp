/*
 * Asks for a device address until the text parses or the user cancels, and returns the parsed
 * address or nothing. Each new prompt starts from the last text typed, so a rejected entry can be
 * corrected rather than typed again.
 */
#include "device_prompt.h"

#include "viewer_settings.h"

#include <QInputDialog>
#include <QMessageBox>

std::optional<DeviceAddress> AskDeviceAddress(QWidget* parent, const DeviceAddress& current)
{
    QString text = DeviceText(current);
    for (;;) {
        bool ok = false;
        text = QInputDialog::getText(parent, QStringLiteral("Device"),
                                     QStringLiteral("Device address (HOST or HOST:PORT), used at the next Start:"),
                                     QLineEdit::Normal, text, &ok)
                   .trimmed();
        // Cancel ends the loop at once, even after invalid tries.
        if (!ok)
            return std::nullopt;
        if (auto device = ParseDeviceAddress(text.toStdString()))
            return device;
        QMessageBox::warning(parent, QStringLiteral("Device address"),
                             QStringLiteral("\"%1\" is not a device address.\n\nEnter a host name or IPv4 address, "
                                            "optionally followed by a colon and a port from 1 to 65535, "
                                            "for example 127.0.0.1:15380.")
                                 .arg(text));
    }
}
