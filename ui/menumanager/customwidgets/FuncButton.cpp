// A drawn function key: icon, layout, elision and painting.
#include "menumanager/customwidgets/FuncButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "log/Log.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/PaintMemo.h"
#include "menumanager/menuconfig/Vocabulary.h"

namespace {
// Draws a function key by hand on top of the normal push-button face. Label and configuration
// changes go through applyWidth, which chooses the full or the narrow width. A paint settles the
// width first, then computeLayout derives the icon and text places and the shown text from it, and
// drawKey uses these. Keys without an icon are painted through the memo, keyed by the state they
// are drawn from.
const char kLogSource[] = "customwidgets/FuncButton";
const QString kEllipsis = QString(QChar(0x2026));
const QString kSvgGrey = "#B1B1B1";
}  // namespace

FuncButton::FuncButton(const QString &objectName, int key, QWidget *owner, QWidget *parent)
    : BaseFuncButton(key, owner, parent), m_memo(new PaintMemo(this))
{
    QFont weighted = font();
    weighted.setWeight(57);
    setFont(weighted);
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedWidth(m_buttonWidth);
    setFixedHeight(56);
    setMinimumHeight(56);
    // Comes after the name, size and memo are set, since virtual calls made from here already
    // reach this class's overrides.
    loadConfig();
    applyWidth();
}

void FuncButton::setText(const QString &text)
{
    if (text == m_label)
        return;
    BaseFuncButton::setText(text);
    applyWidth();
    update();
}

QString FuncButton::imageFile(int imageNumber)
{
    // The index is the icon number. Null entries (0 and 10) are numbers without a file and give
    // the same empty result as a number out of range.
    static const char *const files[] = {nullptr,
                                        "/var/images/account.svg",
                                        "/var/images/call.svg",
                                        "/var/images/screen.svg",
                                        "/var/images/switchAccount.svg",
                                        "/var/images/CFUIcon.svg",
                                        "/var/images/CFBIcon.svg",
                                        "/var/images/CFNRIcon.svg",
                                        "/var/images/groupListening.svg",
                                        "/var/images/blfUser.svg",
                                        nullptr,
                                        "/var/images/blfOutgoing.svg",
                                        "/var/images/blfIncoming.svg",
                                        "/var/images/DND.svg",
                                        "/var/images/pickup.svg",
                                        "/var/images/groupPickup.svg"};
    if (imageNumber < 0 || imageNumber >= int(sizeof(files) / sizeof(files[0])) || !files[imageNumber])
        return QString();
    return files[imageNumber];
}

void FuncButton::updateImage(int colour)
{
    QString colourText;
    // A colour other than 0 or 1 leaves colourText empty.
    if (colour == 0)
        colourText = StyleManager::instance().funcButtonIconColorGreen();
    else if (colour == 1)
        colourText = StyleManager::instance().funcButtonIconColorRed();
    const QString file = imageFile(imageNumber);
    if (file.isEmpty()) {
        // Number 16 lies just past the table and is logged as information, not as an error. Either
        // way the key keeps the icon it had.
        if (imageNumber == 16)
            ULOG_INFO("Image num (%d) for funcButton", imageNumber);
        else
            ULOG_ERROR("Incorrect image num (%d) for funcButton", imageNumber);
        return;
    }
    QPixmap icon(32, 32);
    StyleManager::renderSvg(file, kSvgGrey, colourText, icon);
    setImage(icon);
    update();
}

void FuncButton::configNotify(const ObserverKeyList &keys)
{
    BaseFuncButton::configNotify(keys);
    // The notification may have brought or removed the command, which decides between full and
    // narrow width.
    applyWidth();
}

void FuncButton::setImage(const QPixmap &icon)
{
    // Stores the icon without asking for a repaint; updateImage does that itself, other callers
    // have to.
    m_icon = icon;
}

void FuncButton::setButtonWidth(int width)
{
    m_buttonWidth = width;
    applyWidth();
}

void FuncButton::applyWidth()
{
    const int width = hasCommand() && !m_label.isEmpty() ? m_buttonWidth : kNarrowWidth;
    // Skipped when the key is already fixed at this width, as this also runs in every paint and
    // would otherwise disturb the layout around it.
    if (width != this->width() || minimumWidth() != width)
        setFixedWidth(width);
}

void FuncButton::computeLayout()
{
    // The last pixel's coordinate, not the size: QRect built from two points includes both
    // corners. A 240 x 56 key has w = 239 and h = 55, so top = 12 and the icon covers rows 12 to
    // 43, 32 pixels.
    const int w = width() - 1;
    const int h = height() - 1;
    const int top = (h - 31) / 2;
    const QFontMetrics metrics(font());
    // The limits equal the widths of the text rectangles below. At w = 239 the left key's text
    // runs from 51 to 219, 169 pixels (w - 70); the right key's from 20 to 187, 168 pixels (w -
    // 71). Change a rectangle and its limit together.
    const bool fits = metrics.horizontalAdvance(m_label) <= (objectName() == "FuncBtnRight" ? w - 71 : w - 70);
    if (objectName() == "FuncBtnLeft") {
        m_iconRect = QRect(QPoint(10, top), QPoint(41, top + 31));
        m_textWidth = w - 70;
        m_textRect = QRect(QPoint(51, 0), QPoint(w - 20, h));
        m_textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    } else if (objectName() == "FuncBtnRight") {
        m_iconRect = QRect(QPoint(w - 41, top), QPoint(w - 10, top + 31));
        m_textWidth = w - 71;
        m_textRect = QRect(QPoint(20, 0), QPoint(w - 52, h));
        // A label that fits sits against the icon on the right; an elided one starts at the left
        // edge, so its beginning is in place.
        m_textFlags = (fits ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    } else {
        // Under another object name the rectangles and flags stay as they were and the label is
        // not elided.
        m_shownText = m_label;
        return;
    }
    // elidedText measures against m_textWidth, so the branches above must have set it first.
    m_shownText = fits ? m_label : elidedText();
}

QString FuncButton::elidedText() const
{
    const QFontMetrics metrics(font());
    // Drops one character at a time from the end, trying "Call…", then "Cal…", down to the
    // ellipsis alone. If even that is too wide, the whole label is returned and a warning logged.
    for (int n = m_label.size(); n >= 0; --n) {
        const QString candidate = m_label.left(n) + kEllipsis;
        if (metrics.horizontalAdvance(candidate) <= m_textWidth)
            return candidate;
    }
    ULOG_WARNING("%s: Bad text '%s'. Size area: %d.", MenuConfig::keyToString(m_key).c_str(), qPrintable(m_label),
                 m_textWidth);
    return m_label;
}

QString FuncButton::shownText()
{
    // Lays out again at the current width. textFlags() and textWidth() only report the last
    // layout, so call this before them.
    computeLayout();
    return m_shownText;
}

void FuncButton::paintEvent(QPaintEvent *event)
{
    // Must precede computeLayout, which reads width().
    applyWidth();
    computeLayout();
    // A picture drawn through the display's turn rounds differently with the clip of each
    // pass, so a key with an icon is drawn every time.
    if (drawsIcon()) {
        drawKey(event);
        return;
    }
    QByteArray state = PaintMemo::buttonState(this);
    // The text, its place and its alignment are added because drawKey depends on them; anything
    // new that it draws from must be added too, or an outdated picture could be reused.
    PaintMemo::add(state, m_shownText);
    PaintMemo::add(state, m_textRect);
    PaintMemo::add(state, m_textFlags);
    m_memo->paint(event, state, [&] { drawKey(event); });
}

void FuncButton::drawKey(QPaintEvent *event)
{
    // The face goes first, as icon and label lie on it. It also has to finish before the painter
    // below opens, since a widget takes one active painter at a time.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    if (drawsIcon())
        painter.drawPixmap(m_iconRect, m_icon);
    painter.setFont(font());
    // The theme's "color" of the key.
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(m_textRect, m_textFlags, m_shownText);
}
