// The image preview.
#include "menumanager/customwidgets/PreviewImage.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

#include "log/Log.h"
#include "menumanager/MenuWindow.h"

namespace {
// Shows one picture file over the menu window and takes the keyboard for as long as it is visible.
// Showing grabs the keyboard, any key hides the widget, and hiding gives the keyboard back to the
// window.
const char kLogSource[] = "menumanager/customwidgets/PreviewImage";
}

PreviewImage::PreviewImage(MenuWindow *window) : QWidget(window), m_window(window)
{
    setObjectName("PreviewImage");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (window)
        resize(window->size());
    hide();
}

PreviewImage::~PreviewImage()
{
    // Needed beside hideEvent(): once this destructor has run, a hide event from the base class no
    // longer reaches this class.
    returnKeyboard();
}

void PreviewImage::setImagePath(const QString &path)
{
    m_path = path;
    update();
}

void PreviewImage::returnKeyboard()
{
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    if (m_window)
        m_window->grabKeyboard();
}

void PreviewImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ULOG_DEBUG("Open preview image");
    raise();
    grabKeyboard();
}

void PreviewImage::hideEvent(QHideEvent *event)
{
    ULOG_DEBUG("Close preview image");
    returnKeyboard();
    QWidget::hideEvent(event);
}

void PreviewImage::keyPressEvent(QKeyEvent *event)
{
    // Any key only closes the preview.
    event->accept();
    hide();
}

void PreviewImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap picture(m_path);
    // An empty path or an unreadable file draws nothing, yet the preview stays up and holds the
    // keyboard until a key.
    if (picture.isNull())
        return;
    const QSize size = m_window ? m_window->size() : this->size();
    painter.drawPixmap(QRect(QPoint(0, 0), size), picture);
}
