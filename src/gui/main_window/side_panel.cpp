/*
 * Builds the narrow side strip: a fixed-width panel whose outlined shape stacks the logo at the
 * top and the banner at the bottom, with a stretch between them. A press on the shape is passed on
 * as mainPageRequested. A double click on the logo is caught by this panel's event filter.
 * applyTheme recolours the panel's background and the shape's outline.
 */
#include "gui/main_window/side_panel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "core/foundation/paths.h"
#include "core/i18n/translate_text.h"
#include "gui/common/outline_shape.h"
#include "gui/common/theme_colours.h"

namespace {

// Renders an SVG from the resource images, looked up by name, at the given pixel size.
QPixmap Picture(const char* name, int width, int height) {
    return QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name))).pixmap(width, height);
}

}  // namespace

SidePanel::SidePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("PSidePanel");
    // 65 pixels holds the 48-pixel-wide pictures plus the shape's 6-pixel side margins (48 + 12 =
    // 60).
    setFixedWidth(65);
    setAutoFillBackground(true);
    auto* sideLayout = new QVBoxLayout(this);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    KELShape = new OutlineShape(this);
    KELShape->setObjectName("KELShape");
    sideLayout->addWidget(KELShape);
    auto* shapeLayout = new QVBoxLayout(KELShape);
    shapeLayout->setContentsMargins(6, 10, 6, 10);
    ImgLogo = new QLabel(KELShape);
    ImgLogo->setObjectName("ImgLogo");
    ImgLogo->setPixmap(Picture("logo", 48, 48));
    ImgLogo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ImgLogo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click or double-click signal, so the panel watches the logo's events in
    // eventFilter to catch the double click.
    ImgLogo->installEventFilter(this);
    shapeLayout->addWidget(ImgLogo);
    shapeLayout->addStretch(1);
    auto* imgBar = new QLabel(KELShape);
    imgBar->setObjectName("ImgBar");
    imgBar->setToolTip(TranslatableText("Halvern Vandrelix"));
    imgBar->setPixmap(Picture("banner", 48, 332));
    imgBar->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    shapeLayout->addWidget(imgBar);
    connect(KELShape, &OutlineShape::pressed, this, &SidePanel::mainPageRequested);
}

void SidePanel::applyTheme(const ThemeColours& theme) {
    QPalette p = palette();
    p.setColor(QPalette::Window, theme.gradientStart);
    setPalette(p);
    setAutoFillBackground(true);
    KELShape->setOutlineColour(theme.outline);
}

bool SidePanel::eventFilter(QObject* watched, QEvent* event) {
    // The double click is consumed by returning true, so the label gets no more of it; every other
    // event, and every other watched object, takes the default path.
    if (watched == ImgLogo && event->type() == QEvent::MouseButtonDblClick) {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductWebSite)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
