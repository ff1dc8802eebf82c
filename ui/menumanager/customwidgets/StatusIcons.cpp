// The status icons but the network ones.
#include "menumanager/customwidgets/StatusIcons.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QStyleOption>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/CustomEvent.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/Restyle.h"
#include "menumanager/MWIController.h"

namespace {
// Shows the audio path, the mute flags, two counts and an account's name as small widgets that
// follow signals of the phone's singletons. A handler takes the current state, then hides its
// widget or shows it with a new text or object name. The name picks a theme rule, and a rule that
// sets SvgPath and SvgColor ends in SvgIconSource::render(). The audio icon puts its restyle off
// until it can be seen, by way of two flags, a posted event and the show event. The
// do-not-disturb, forwarding and conference widgets only set themselves up here.
const char kLogSource[] = "menumanager/customwidgets/StatusIcons";
const int kSvgPx = 32;
}  // namespace

void SvgIconSource::setPath(const QString &path)
{
    // A theme applied again with the same path costs no new SVG rendering.
    if (path == m_path)
        return;
    m_path = path;
    render();
}

void SvgIconSource::setColor(const QString &color)
{
    if (color == m_color)
        return;
    m_color = color;
    render();
}

void SvgIconSource::render() const
{
    // Path and colour arrive one by one and in either order: where the colour is required, the
    // first setter returns here and the second one draws. An emptied path leaves the label's last
    // pixmap in place.
    if (m_path.isEmpty() || (m_colourRequired && m_color.isEmpty()))
        return;
    QPixmap pixmap(kSvgPx, kSvgPx);
    StyleManager::renderSvg(m_path, "#B1B1B1", m_color, pixmap);
    m_label->setPixmap(pixmap);
}

CWAccountLabel::CWAccountLabel(QWidget *parent) : KeptPaintButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusPolicy(Qt::NoFocus);
    AccountManager &accounts = AccountManager::instance();
    // updateText is overloaded; the empty qOverload picks the slot for the current account, not
    // the one that takes a call id.
    connect(&accounts, &AccountManager::changedAccountsInfo, this, qOverload<>(&CWAccountLabel::updateText));
    connect(&accounts, &AccountManager::changedCurrentAccount, this, qOverload<>(&CWAccountLabel::updateText));
}

CWAccountLabel::~CWAccountLabel()
{
    // Cuts the signals while the members still exist; QObject's own destructor would do it only
    // after they are gone.
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
}

void CWAccountLabel::setAccount(int account)
{
    QString text;
    if (account != -1) {
        const std::string node = "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
        std::string chosen = RConfiguration::optionalString(node, "Name").value_or("");
        // A missing Name and an empty one both fall back to Number; if that is missing too, the
        // label is empty.
        if (chosen.empty())
            chosen = RConfiguration::optionalString(node, "Number").value_or("");
        text = QString::fromStdString(chosen);
    }
    m_fullText = text;
    showElided();
}

void CWAccountLabel::updateText(int callId)
{
    const int account = CallsManager::getInstance().accountOfCall(callId);
    if (account != -1)
        setAccount(account);
}

void CWAccountLabel::updateText()
{
    // With no current account this passes -1, which clears the text.
    setAccount(AccountManager::instance().currentAccount());
}

void CWAccountLabel::showElided()
{
    // The button's frame and padding are the theme's; the text gets what is left.
    QStyleOptionButton option;
    // The margin can depend on the style option, so it is filled from this button before the style
    // is asked.
    initStyleOption(&option);
    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this);
    // A width of 200 with a margin of 6 leaves 188 pixels; a button narrower than its margins gets
    // 0, not a negative room.
    const int room = qMax(0, width() - 2 * margin);
    // The last test catches a text that was set without passing through here. The first call never
    // stops here by room, as m_elidedRoom starts at -1 and room is at least 0.
    if (m_fullText == m_elidedFrom && room == m_elidedRoom && font() == m_elidedFont && text() == m_elided)
        return;
    m_elidedFrom = m_fullText;
    m_elidedRoom = room;
    m_elidedFont = font();
    m_elided = fontMetrics().elidedText(m_fullText, Qt::ElideRight, room);
    QPushButton::setText(m_elided);
}

void CWAccountLabel::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The full text is kept apart from the cut one, so a wider label gets back the characters it
    // had lost.
    showElided();
}

CWAudioInterface::CWAudioInterface(QWidget *parent) : QLabel(parent)
{
    connect(&Audio::getInstance(), &Audio::modeUpdated, this, &CWAudioInterface::update);
    update();
}

void CWAudioInterface::update()
{
    const char *name = nullptr;
    switch (Audio::getInstance().getMode()) {
    case AudioMode::StandbyHandsfree: name = "standbyInterface"; break;
    case AudioMode::StandbyHeadsetAndHandsfree:
    case AudioMode::Headset: name = "headsetInterface"; break;
    case AudioMode::Handset: name = "handsetInterface"; break;
    case AudioMode::Handsfree:
    case AudioMode::GroupListening:
    case AudioMode::GroupListeningHeadset: name = "handsfreeInterface"; break;
    default: break;
    }
    // The object name and the styled name stay as they were, so a return to the same mode needs no
    // restyle.
    if (!name) {
        hide();
        return;
    }
    if (objectName() != QLatin1String(name))
        setObjectName(name);
    // Compared with the styled name, not the previous one: headset to handset and back to headset
    // on a hidden screen ends with nothing pending.
    m_restylePending = objectName() != m_styledName;
    // Every screen's header has this icon: those of hidden screens take the new look when
    // they are shown, rather than all re-reading the theme's rules and icon on each change.
    // A shown one takes it ahead of the next paint, not at once: a key that sets the mode and
    // then changes the screen (a digit on the idle screen) has hidden it by then.
    if (m_restylePending && !m_restylePosted && (!parentWidget() || parentWidget()->isVisible())) {
        m_restylePosted = true;
        QCoreApplication::postEvent(this, new QEvent(CustomEventType::AudioIconRestyle), Qt::HighEventPriority);
    }
    // Under a hidden parent this only marks the icon as wanted; the show event comes with the
    // parent and applies a pending look.
    show();
}

void CWAudioInterface::applyLook()
{
    m_restylePending = false;
    // Even the empty sheet makes the theme's rule for the new name apply.
    setStyleSheet(QString());
}

bool CWAudioInterface::event(QEvent *event)
{
    if (event->type() == CustomEventType::AudioIconRestyle) {
        // Cleared even when the icon was hidden meanwhile, or no later change could post again.
        // The pending flag then stays set for showEvent().
        m_restylePosted = false;
        if (m_restylePending && isVisible())
            applyLook();
        return true;
    }
    // Every polish, a theme's or this icon's own, styles the icon under its name of the time.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        // Setting the sheet in applyLook() also brings a StyleChange here, which is how the new
        // name gets recorded.
        m_styledName = objectName();
        m_restylePending = false;
    }
    return QLabel::event(event);
}

void CWAudioInterface::showEvent(QShowEvent *event)
{
    // Done before the first paint, so the icon does not appear with the old mode's picture.
    if (m_restylePending)
        applyLook();
    QLabel::showEvent(event);
}

CWCounterIcon::CWCounterIcon(const char *objectName, const char *countName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_layout = new QGridLayout(this);
    m_layout->setObjectName("gridLayout");
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(8, 0, 8, 0);
    // Must follow setSpacing(), which sets both directions and would put this gap back to 0.
    m_layout->setHorizontalSpacing(4);
    m_icon = new QLabel(this);
    m_icon->setObjectName("mIcon");
    QSizePolicy iconPolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    iconPolicy.setHeightForWidth(true);
    m_icon->setSizePolicy(iconPolicy);
    m_layout->addWidget(m_icon, 0, 0, Qt::AlignHCenter);
    m_count = new QPushButton(this);
    m_count->setObjectName(countName);
    m_count->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_count->setFocusPolicy(Qt::NoFocus);
    m_layout->addWidget(m_count, 0, 1, Qt::AlignHCenter);
}

void CWCounterIcon::showCount(int count)
{
    // A negative count is no count to show.
    if (count <= 0) {
        hide();
        return;
    }
    m_count->setText(QString::number(count));
    show();
}

void CWCounterIcon::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass does not draw its style sheet's background and border by itself;
    // without this the theme's box would be missing.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

CWMissedCalls::CWMissedCalls(QWidget *parent) : CWCounterIcon("CWMissedCalls", "mCountMissedCalls", parent)
{
    connect(&MissedCallsController::instance(), &MissedCallsController::updateMissedCalls, this,
            &CWMissedCalls::updateMissedCalls);
    // Starts hidden, since no count is read here; updateMissedCalls() shows it.
    hide();
}

// A count of 3 shows "3"; 4294967295 turns into -1 with a 32-bit int and hides the icon.
void CWMissedCalls::updateMissedCalls(unsigned countMissedCalls)
{
    // Counts beyond int are no real count: treat them as negative.
    showCount(static_cast<int>(countMissedCalls));
}

CWNewVMails::CWNewVMails(QWidget *parent) : CWCounterIcon("CWNewVMails", "mCountNewVMails", parent)
{
    connect(&MWIController::instance(), &MWIController::vmailsUpdated, this, &CWNewVMails::updateNewVMails);
    hide();
}

void CWNewVMails::updateNewVMails(int)
{
    showCount(MWIController::instance().newMessages());
}

CWMute::CWMute(QWidget *parent) : QLabel(parent)
{
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAlignment(Qt::AlignCenter);
    setScaledContents(true);
    // Both mute icons listen to this one signal, and each reads its own flag again through
    // updateState(). No first update is made here, because updateState() is still pure virtual
    // while this constructor runs.
    connect(&Audio::getInstance(), &Audio::muteUpdated, this, &CWMute::update);
}

void CWMute::update()
{
    const bool on = updateState();
    if (isEnabled())
        ULOG_DEBUG("Icon(mute %s) %s", qPrintable(iconName()), on ? "on" : "off");
}

bool CWMute::showFlag(bool on, const char *name)
{
    // There is no show() in this branch: restyle() has to make the icon visible.
    if (on)
        restyle(this, name);
    else
        hide();
    return on;
}

CWMuteSpeaker::CWMuteSpeaker(QWidget *parent) : CWMute(parent)
{
    setObjectName("muteSpeakerIcon");
    // The first reading of the flag, possible now that this class's updateState() is in force.
    update();
}

bool CWMuteSpeaker::updateState()
{
    return showFlag(Audio::getInstance().isRingerSilenced(), "muteSpeakerIcon");
}

CWMuteMic::CWMuteMic(QWidget *parent) : CWMute(parent)
{
    setObjectName("muteMicIcon");
    update();
}

bool CWMuteMic::updateState()
{
    return showFlag(Audio::getInstance().isMuted(), "muteMicIcon");
}

namespace {
void centredIcon(QLabel *label, const char *name)
{
    // These names do not change afterwards, so the theme's rule applies at the normal polish and
    // no restyle is needed.
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
}
}  // namespace

CWDND::CWDND(QWidget *parent) : QLabel(parent)
{
    centredIcon(this, "DNDStatusIcon");
}

CFUStatusIcon::CFUStatusIcon(QWidget *parent) : QLabel(parent)
{
    centredIcon(this, "CFUStatusIcon");
}

CFBStatusIcon::CFBStatusIcon(QWidget *parent) : QLabel(parent)
{
    centredIcon(this, "CFBStatusIcon");
}

CFNRStatusIcon::CFNRStatusIcon(QWidget *parent) : QLabel(parent)
{
    centredIcon(this, "CFNRStatusIcon");
}

CWConference::CWConference(QWidget *parent) : QLabel(parent)
{
    setObjectName("CWConference");
    setAlignment(Qt::AlignCenter);
    // The 32-pixel pixmap is stretched to the label. No colour is required here, so a path set
    // before the colour is drawn at once and again when the colour comes.
    setScaledContents(true);
}
