// The one top-level window (800 x 480): the frame every screen puts its widgets into (top
// bar, main area between the two function-key columns, soft-key bar), the persistent
// screens and the root screen at start, every UI event (handleEvent) and key, and SIGTERM
// turned into the "Rebooting" screen. Main thread only.
#pragma once

#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QPointer>

#include <list>
#include <string>

#include "configmanager/IObserver.h"
#include "ipcmessagequeue/MQPackage.h"
#include "menumanager/BackgroundPictures.h"
#include "menumanager/customwidgets/ScreenArea.h"
#include "menumanager/menuconfig/ConfigObject.h"

class BaseScreen;
class FuncButtonsWidget;
class QBoxLayout;
class QGraphicsView;
class QPainter;
class QSocketNotifier;
class QTimer;
class TestManager;
class VolumeViewWidget;

class MenuWindow : public QMainWindow, public IObserver {
    Q_OBJECT
public:
    explicit MenuWindow(MenuConfig::RootScreen *root, QWidget *parent = nullptr);
    ~MenuWindow() override;

    // The rotated view that shows this window on the display.
    void setView(QGraphicsView *view);
    QGraphicsView *view() const { return m_view; }
    MenuConfig::RootScreen *rootConfig() const { return m_root; }
    void setScreenUpdatesEnabled(bool enabled);

    // The header and soft-key areas, which the idle screen makes bare.
    ScreenArea *getTopWidget() const { return m_topWidget; }
    QWidget *getMainWidget() const { return m_mainWidget; }
    ScreenArea *getSoftkeyWidget() const { return m_softkeyWidget; }
    FuncButtonsWidget *getFuncBtnWidgetLeft() const { return m_funcLeft; }
    FuncButtonsWidget *getFuncBtnWidgetRight() const { return m_funcRight; }
    VolumeViewWidget *volumeWidget() const { return m_volume; }
    // The screen's three areas into the frame's layouts.
    void addScreenWidgets(BaseScreen *screen);
    // The factory test while its screen exists; null otherwise.
    TestManager *testManager() const;

    void pressFunctionKey(int code);
    void updateCommands(int type);
    void startFactoryTest();

    void configNotify(const ObserverKeyList &keys) override;
    static const std::list<std::string> &observedKeys();

    // The look: the root look (background image) while the idle screen is shown, the
    // theme's on every other screen.
    void loadLanguage();
    void applyTheme();
    void setRootBackground();
    void setThemeBackground();
    // The volume pop-up's names and icons for the idle screen, and for every other one.
    void setRootVolumeStyle();
    void setMenuVolumeStyle();
    // The configured image's name (refused names give the default image) and its file.
    static std::string backgroundImageName();
    static std::string backgroundImagePath();
    // Latin-1 up to the first NUL; empty when the file cannot be read.
    static QString readStyleSheet(const std::string &path);
    QPalette makeBackgroundPalette(const std::string &path);
    // The window's palette, with the background picture in it.
    void setBackgroundPalette(const QPalette &palette);

    // The descriptor the signal handler writes SIGTERM's byte to; -1 without a socket pair.
    static int sigTermWriteFd();

public slots:
    // One package from the event receiver: handled, freed, and the gate released.
    void handleEvent(MQPackage *package);
    void handleSigTerm();
    void updateLanguage();
    void updateFuncButtons();

signals:
    void wifiConnectionUpdated();
    void wifiScanResultUpdated();
    void vpnConnectionUpdated(int state);
    void bluetoothPropertiesUpdated(int property);
    void bluetoothConnectUpdated(int state);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The view fills its background under the window only where an opaque picture would not
    // cover it at once.
    void matchViewBackground();
    // The opaque background copied under the display's half turn; false when the painter has
    // another transform, which the caller then handles.
    bool paintTurnedBackground(QPainter &painter, const QPixmap &picture, const QRegion &region);
    void buildForm();
    void createSigTermSocketPair();
    void registerPersistentScreens();
    void fitToScreen();
    void createVolumeWidget();
    void createFuncButtons();
    void showRoot();
    void restoreCalls();
    // True (after its log line) while "UpgradeFW" or "Rebooting" is on top.
    bool ignoredOnTop(const char *function) const;
    bool checkTestChord(QKeyEvent *event, bool pressed);
    void dispatch(const MQPackage *package);

    // Handlers of handleEvent, each taking the payload.
    void messageVoIPCallSendInvite(const uint8_t *payload);
    void messageVoIPCallReceiveInvite(const uint8_t *payload);
    void messageVoIPCallEnd(const uint8_t *payload);
    void messageVoIPCallAutoAnswer(const uint8_t *payload);
    void messageNewCallState(const uint8_t *payload);
    void messageConfigNotify(const MQPackage *package);
    void messageUpgradeStatus();
    void messageConnectionStatus(const uint8_t *payload);
    void messageVolumeInfo(const uint8_t *payload);

    MenuConfig::RootScreen *m_root;
    QGraphicsView *m_view = nullptr;
    ScreenArea *m_topWidget = nullptr;
    QWidget *m_mainWidget = nullptr;
    ScreenArea *m_softkeyWidget = nullptr;
    FuncButtonsWidget *m_funcLeft = nullptr;
    FuncButtonsWidget *m_funcRight = nullptr;
    VolumeViewWidget *m_volume = nullptr;
    QBoxLayout *m_topLayout = nullptr;
    QBoxLayout *m_fieldsLayout = nullptr;
    QBoxLayout *m_softkeyLayout = nullptr;
    // Deleted by the screen stack when the test mode ends.
    QPointer<TestManager> m_testManager;
    int m_savedAudioMode = -1;
    QSocketNotifier *m_sigTermNotifier = nullptr;
    // A posted key is being handed to the widget holding the keyboard.
    bool m_forwardingKey = false;
    // The test chord: '1', '9' and '*' held together.
    bool m_chord[3] = {false, false, false};
    // Hands freed heap back once the look has stopped changing.
    QTimer *m_heapTrim = nullptr;
    BackgroundPictures m_backgrounds;
    // The background pictures turned half round, the latest first, with the pictures they
    // were made from: the idle and the theme picture take turns at every screen change.
    struct TurnedPicture {
        qint64 from = 0;
        QPixmap turned;
    };
    TurnedPicture m_turned[2];
};
