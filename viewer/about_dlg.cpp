/*
 * Shows a fixed-size About dialog laid out in dialog units, so every position and size scales with
 * the dialog font. It holds the icon, a one-line plain-text label and a default OK button that
 * accepts the dialog.
 */
#include "about_dlg.h"

#include "dialog_units.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setFont(DialogFont(font()));
    setWindowTitle(QStringLiteral("About Zevrin"));
    const DialogUnits units(this->font());
    setFixedSize(units.ToPixelsX(170), units.ToPixelsY(62));

    const QIcon icon(QStringLiteral(":/zevrin/zevrin.png"));
    setWindowIcon(icon);
    auto* iconLabel = new QLabel(this);
    const QRect iconRect = units.ToPixels(14, 14, 21, 20);
    iconLabel->setGeometry(iconRect);
    // The pixmap is taken at the label's pixel size, so the icon is drawn unscaled.
    iconLabel->setPixmap(icon.pixmap(iconRect.size()));

    auto* text = new QLabel(QStringLiteral("Zevrin, Version 1.0"), this);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(units.ToPixels(42, 14, 114, 8));
    // The label keeps at least its natural height, so a font taller than 8 dialog units does not
    // clip the text.
    text->setMinimumHeight(text->sizeHint().height());
    text->resize(text->width(), text->sizeHint().height());

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(units.ToPixels(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
