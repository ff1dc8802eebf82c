// The theme's values for code that lays itself out or recolours icons: a widget of no
// screen whose Qt properties the theme's style sheet sets (a rule for "StyleManager"), and
// the one routine that draws a grey SVG icon in a theme colour. UI thread only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QVariant>
#include <QWidget>

class StyleManager : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int fieldButtonSpacerLeft READ fieldButtonSpacerLeft WRITE setFieldButtonSpacerLeft)
    Q_PROPERTY(int fieldButtonArrowImgSpacerRight READ fieldButtonArrowImgSpacerRight WRITE
                   setFieldButtonArrowImgSpacerRight)
    Q_PROPERTY(int fieldButtonMenuSpacerLeft READ fieldButtonMenuSpacerLeft WRITE setFieldButtonMenuSpacerLeft)
    Q_PROPERTY(int fieldButtonMenuSpacerRight READ fieldButtonMenuSpacerRight WRITE setFieldButtonMenuSpacerRight)
    Q_PROPERTY(QString funcButtonIconColorGreen READ funcButtonIconColorGreen WRITE setFuncButtonIconColorGreen)
    Q_PROPERTY(QString funcButtonIconColorRed READ funcButtonIconColorRed WRITE setFuncButtonIconColorRed)

public:
    // Made on first use, without a parent; never destroyed. Loads no sheet.
    static StyleManager &instance();

    // Applies a theme's sheet (bytes up to the first NUL, Latin-1) to this widget so that
    // its rules set the properties. An empty path does nothing; a file that cannot be read
    // sets an empty sheet, and the properties keep their values.
    void loadStyleSheet(const QString &path);

    int fieldButtonSpacerLeft() const { return m_fieldButtonSpacerLeft; }
    void setFieldButtonSpacerLeft(int value) { m_fieldButtonSpacerLeft = value; }
    int fieldButtonArrowImgSpacerRight() const { return m_fieldButtonArrowImgSpacerRight; }
    void setFieldButtonArrowImgSpacerRight(int value) { m_fieldButtonArrowImgSpacerRight = value; }
    int fieldButtonMenuSpacerLeft() const { return m_fieldButtonMenuSpacerLeft; }
    void setFieldButtonMenuSpacerLeft(int value) { m_fieldButtonMenuSpacerLeft = value; }
    int fieldButtonMenuSpacerRight() const { return m_fieldButtonMenuSpacerRight; }
    void setFieldButtonMenuSpacerRight(int value) { m_fieldButtonMenuSpacerRight = value; }
    QString funcButtonIconColorGreen() const { return m_funcButtonIconColorGreen; }
    void setFuncButtonIconColorGreen(const QString &value) { m_funcButtonIconColorGreen = value; }
    QString funcButtonIconColorRed() const { return m_funcButtonIconColorRed; }
    void setFuncButtonIconColorRed(const QString &value) { m_funcButtonIconColorRed = value; }

    // Draws the SVG file (a device path) over the whole pixmap, scaled to its size, on a
    // transparent fill, with every "from" (exact, case-sensitive) replaced by "to" unless
    // "to" is empty. A file that cannot be read or is no SVG leaves the pixmap transparent.
    // A rendering is kept per file, colours and pixmap size and given again while the file
    // keeps its inode, size and modification time; a file changed in the last two seconds
    // is read again at the next call.
    static void renderSvg(const QString &path, const QString &from, const QString &to, QPixmap &pixmap);

    // Sets a property that the theme's rules select on and restyles the widget, which Qt
    // does not do by itself when a dynamic property changes; nothing when a polished widget
    // has the value already.
    static void setStyleProperty(QWidget *widget, const char *name, const QVariant &value);
    // Restyles the widget after a change its theme's rules select on. Qt's re-polish sets
    // the font and sets it back on the way; only a widget (or child) whose font ends changed
    // hears of it, so a restyle that only recolours lays nothing out again.
    static void repolish(QWidget *widget);

private:
    StyleManager();

    int m_fieldButtonSpacerLeft = 0;
    int m_fieldButtonArrowImgSpacerRight = 0;
    int m_fieldButtonMenuSpacerLeft = 0;
    int m_fieldButtonMenuSpacerRight = 0;
    QString m_funcButtonIconColorGreen;
    QString m_funcButtonIconColorRed;
};
