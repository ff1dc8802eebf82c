// The status icons of the idle screen's top line, the screen saver's status line, the call
// headers and the conference screen. Each shows one piece of phone state by switching its
// object name, so that the theme's rule for that name gives the picture; the audio, mute and
// conference icons instead render an SVG the theme names (SvgPath, drawn in SvgColor). The
// DND and forwarding icons are shown and hidden by their status line. Main thread only.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <list>
#include <string>

#include "configmanager/IObserver.h"

#include "menumanager/customwidgets/KeptPaintButton.h"

class MenuWindow;
class QGridLayout;

// An SVG picture a style sheet names through two properties, rendered 32 x 32 onto its
// label with the colour "#B1B1B1" of the file replaced, whenever a setter changes a text
// and the path (and, with colourRequired, the colour) is set.
class SvgIconSource {
public:
    SvgIconSource(QLabel *label, bool colourRequired) : m_label(label), m_colourRequired(colourRequired) {}
    void setPath(const QString &path);
    void setColor(const QString &color);
    const QString &path() const { return m_path; }
    const QString &color() const { return m_color; }

private:
    void render() const;

    QLabel *m_label;
    bool m_colourRequired;
    QString m_path;
    QString m_color;
};

// The name, else the number, of an account; elided on the right to the label's width. Every
// screen's header shows one, and a change of screen paints it whole: its paint is kept.
class CWAccountLabel : public KeptPaintButton {
    Q_OBJECT
public:
    explicit CWAccountLabel(QWidget *parent = nullptr);
    ~CWAccountLabel() override;

    // -1: empty text.
    void setAccount(int account);
    QString fullText() const { return m_fullText; }

public slots:
    // The account of the call; a call the calls manager does not know changes nothing.
    void updateText(int callId);
    // The current account.
    void updateText();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showElided();

    QString m_fullText;
    // What the shown text was cut from, in which room and font: a screen shown again with the
    // same account measures nothing.
    QString m_elidedFrom;
    QString m_elided;
    int m_elidedRoom = -1;
    QFont m_elidedFont;
};

// The audio path: "standbyInterface", "headsetInterface", "handsetInterface",
// "handsfreeInterface"; hidden in the side-tone and unknown modes.
class CWAudioInterface : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString SvgPath READ svgPath WRITE setSvgPath)
    Q_PROPERTY(QString SvgColor READ svgColor WRITE setSvgColor)
public:
    explicit CWAudioInterface(QWidget *parent = nullptr);

    QString svgPath() const { return m_svg.path(); }
    void setSvgPath(const QString &path) { m_svg.setPath(path); }
    QString svgColor() const { return m_svg.color(); }
    void setSvgColor(const QString &color) { m_svg.setColor(color); }

public slots:
    // Audio's modeUpdated (hides QWidget::update; repaints come with the re-style).
    void update();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyLook();

    SvgIconSource m_svg{this, true};
    // The name the icon was last styled under: a hidden icon whose name goes back to it before
    // it is shown again needs no restyle.
    QString m_styledName;
    // A new name whose look waits for the icon's screen to be shown.
    bool m_restylePending = false;
    // A restyle of the shown icon is on its way.
    bool m_restylePosted = false;
};

// A count beside a picture ("mIcon" and a count button); hidden at 0.
class CWCounterIcon : public QWidget {
    Q_OBJECT
public:
    QPushButton *countButton() const { return m_count; }

protected:
    CWCounterIcon(const char *objectName, const char *countName, QWidget *parent);
    void showCount(int count);
    void paintEvent(QPaintEvent *event) override;

private:
    QGridLayout *m_layout;
    QLabel *m_icon;
    QPushButton *m_count;
};

class CWMissedCalls : public CWCounterIcon {
    Q_OBJECT
public:
    explicit CWMissedCalls(QWidget *parent = nullptr);

public slots:
    void updateMissedCalls(unsigned countMissedCalls);
};

class CWNewVMails : public CWCounterIcon {
    Q_OBJECT
public:
    explicit CWNewVMails(QWidget *parent = nullptr);

public slots:
    // The total over all accounts; the argument is not used.
    void updateNewVMails(int account);
};

// One mute flag of Audio, shown as an SVG while it is on.
class CWMute : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString SvgPath READ svgPath WRITE setSvgPath)
    Q_PROPERTY(QString SvgColor READ svgColor WRITE setSvgColor)
public:
    QString svgPath() const { return m_svg.path(); }
    void setSvgPath(const QString &path) { m_svg.setPath(path); }
    QString svgColor() const { return m_svg.color(); }
    void setSvgColor(const QString &color) { m_svg.setColor(color); }

    // Shows or hides the icon for the flag; true while the flag is on.
    virtual bool updateState() = 0;
    // "speaker" or "microphone", for the log.
    virtual QString iconName() const = 0;

public slots:
    // Audio's muteUpdated (hides QWidget::update).
    void update();

protected:
    explicit CWMute(QWidget *parent);
    // Re-styles under name and shows the icon when on, else hides it; returns on.
    bool showFlag(bool on, const char *name);

private:
    SvgIconSource m_svg{this, true};
};

class CWMuteSpeaker : public CWMute {
    Q_OBJECT
public:
    explicit CWMuteSpeaker(QWidget *parent = nullptr);
    bool updateState() override;
    QString iconName() const override { return QStringLiteral("speaker"); }
};

class CWMuteMic : public CWMute {
    Q_OBJECT
public:
    explicit CWMuteMic(QWidget *parent = nullptr);
    bool updateState() override;
    QString iconName() const override { return QStringLiteral("microphone"); }
};

// Do-not-disturb and the three forwarding services: shown and hidden by their status line.
class CWDND : public QLabel {
    Q_OBJECT
public:
    explicit CWDND(QWidget *parent = nullptr);
};

class CFUStatusIcon : public QLabel {
    Q_OBJECT
public:
    explicit CFUStatusIcon(QWidget *parent = nullptr);
};

class CFBStatusIcon : public QLabel {
    Q_OBJECT
public:
    explicit CFBStatusIcon(QWidget *parent = nullptr);
};

class CFNRStatusIcon : public QLabel {
    Q_OBJECT
public:
    explicit CFNRStatusIcon(QWidget *parent = nullptr);
};

// The local conference's picture; rendered as soon as the path is set.
class CWConference : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString SvgPath READ svgPath WRITE setSvgPath)
    Q_PROPERTY(QString SvgColor READ svgColor WRITE setSvgColor)
public:
    explicit CWConference(QWidget *parent = nullptr);

    QString svgPath() const { return m_svg.path(); }
    void setSvgPath(const QString &path) { m_svg.setPath(path); }
    QString svgColor() const { return m_svg.color(); }
    void setSvgColor(const QString &color) { m_svg.setColor(color); }

private:
    SvgIconSource m_svg{this, false};
};

// A network's icon: hidden while its Enable switch is off or missing, else named for the
// connection state (0 before the first reading, 1 connected, 2 not, for Bluetooth and
// Wi-Fi; the VPN keeps the status value it was given, 2 meaning connected).
class NetworkStatusIcon : public QLabel, public IObserver {
    Q_OBJECT
public:
    ~NetworkStatusIcon() override;

    int state() const { return m_state; }
    void updateIcon();
    // Each change re-reads the Enable switch; the connection is not read again.
    void configNotify(const ObserverKeyList &keys) override;

protected:
    NetworkStatusIcon(const char *node, const char *connectedName, const char *otherName, MenuWindow *window,
                      QWidget *parent);
    // Stores a new state and re-evaluates the icon; the same state does nothing.
    void setState(uint8_t state);
    virtual bool connected() const = 0;
    // Subscribes the Enable switch; subclasses call it at the end of their constructor.
    void attach();

    MenuWindow *m_window;

private:
    std::string m_node;
    const char *m_connectedName;
    const char *m_otherName;
    uint8_t m_state = 0;
    std::list<std::string> m_keys;
};

// A Bluetooth device connected: a row of BLUETOOTH with Connected 'true'.
class BluetoothStatusIcon : public NetworkStatusIcon {
    Q_OBJECT
public:
    explicit BluetoothStatusIcon(MenuWindow *window, QWidget *parent = nullptr);
    ~BluetoothStatusIcon() override;

public slots:
    // The state argument is not used: the table is read.
    void processConnection(int state = 0);

protected:
    bool connected() const override { return state() == 1; }
};

// Wi-Fi connected: WiFiConnection's State is exactly "connected".
class WiFiStatusIcon : public NetworkStatusIcon {
    Q_OBJECT
public:
    explicit WiFiStatusIcon(MenuWindow *window, QWidget *parent = nullptr);
    ~WiFiStatusIcon() override;

public slots:
    void processConnection();

protected:
    bool connected() const override { return state() == 1; }
};

class VPNStatusIcon : public NetworkStatusIcon {
    Q_OBJECT
public:
    static constexpr int kConnected = 2;

    explicit VPNStatusIcon(MenuWindow *window, QWidget *parent = nullptr);
    ~VPNStatusIcon() override;

public slots:
    void processConnection(int state);

protected:
    bool connected() const override { return state() == kConnected; }
};
