// The volume pop-up.
#include "menumanager/customwidgets/VolumeViewWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpacerItem>
#include <QVariant>
#include <QTimer>
#include <QVBoxLayout>

#include <phone/run_root.h>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"

namespace {
// Shows the speaker volume for a few seconds, as a slider with an icon for the current audio path.
// show() loads the slider, picks the icon and may start a ring-tone sample; every call starts the
// single-shot timer anew, and its timeout runs hide(), which can stop the tone again. In between,
// changeVolume and setVolume move the slider. A restyling asked for while the pop-up is not
// visible is only noted in a flag, which show() works off once the widget is up.
const char kLogSource[] = "menumanager/customwidgets/VolumeViewWidget";

QString imageStyle(const char *file)
{
    return QString("image: url(%1)").arg(QString::fromStdString(phone_path(std::string("/var/images/") + file)));
}
}  // namespace

VolumeViewWidget::VolumeViewWidget(QWidget *parent) : CustomQWidget(parent), m_timer(new QTimer(this))
{
    setObjectName("Volume");
    setWindowTitle("Form");
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName("horizontalLayout");
    outer->setSpacing(0);
    outer->setContentsMargins(outer->contentsMargins().left(), 0, outer->contentsMargins().right(),
                              outer->contentsMargins().bottom());
    auto *column = new QVBoxLayout;
    column->setObjectName("verticalLayout");
    column->setSpacing(0);
    outer->addLayout(column);

    m_label = new QLabel(this);
    m_label->setObjectName("marginLabel");
    // Even an empty label asks for the height of one line of its font; at one point that is next
    // to nothing.
    QFont tiny = m_label->font();
    tiny.setPointSize(1);
    m_label->setFont(tiny);
    column->addWidget(m_label);

    auto *row = new QHBoxLayout;
    row->setObjectName("horizontalLayout_2");
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("volumeSlider");
    // QSlider clamps to its range: until the range is widened, a volume of 0 stands at 1.
    m_slider->setRange(1, 16);
    m_slider->setPageStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_slider);
    column->addLayout(row);
    // Takes the spare height, so the slider stays at the top of the column.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_label->setObjectName("volumeLabel");
    // The path icon sits inside the slider's left end.
    auto *inside = new QHBoxLayout(m_slider);
    inside->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel(m_slider);
    m_icon->setObjectName("volumeIconCall");
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    inside->addWidget(m_icon, 0, Qt::AlignLeft | Qt::AlignVCenter);
    inside->addStretch();

    setProperty("lightIcons", m_lightIcons);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &VolumeViewWidget::hide);
    // An explicit hide keeps the pop-up from appearing together with its parent. The base version
    // is called because the audio work of this class's own hide() has no place here.
    CustomQWidget::hide();
}

void VolumeViewWidget::setLightIcons(bool light)
{
    m_lightIcons = light;
    // A changed property does not by itself make Qt match the style rules again, hence the restyle
    // below.
    setProperty("lightIcons", light);
    restyle();
}

void VolumeViewWidget::restyle()
{
    if (!isVisible()) {
        m_restylePending = true;
        return;
    }
    m_restylePending = false;
    // Even the empty sheet makes the theme's rules for the new names apply, to the children too.
    setStyleSheet(QString());
}

bool VolumeViewWidget::timerActive() const
{
    return m_timer->isActive();
}

void VolumeViewWidget::show()
{
    Audio &audio = Audio::getInstance();
    // While the pop-up is already up, only the timer is restarted: the slider is not reloaded and
    // no second sample starts.
    if (isHidden()) {
        m_slider->setValue(audio.readCurrentVolumeFromConfig());
        audio.reloadVolume();
        CustomQWidget::show();
        // Has to follow the base show(): restyle() on a widget that is not visible would just set
        // the flag again.
        if (m_restylePending)
            restyle();
        raise();
        updateIcon();
        ULOG_DEBUG("Volume view shown: %s", qPrintable(m_icon->objectName()));
        // m_active is set only when Audio reports that the sample plays.
        if (audio.playRingtone(AccountManager::instance().currentAccount()))
            m_active = true;
    }
    // Starting a running timer restarts it. With 3000 ms, a second show() after 2 s keeps the
    // pop-up until 5 s after the first.
    m_timer->start(m_displayPeriod);
}

void VolumeViewWidget::hide()
{
    // A call on a hidden pop-up ends here, before the tone check, so it cannot stop a ring tone
    // that the pop-up has nothing to do with.
    if (isHidden())
        return;
    // hide() can also be called before the timeout; the timer must not fire afterwards.
    m_timer->stop();
    CustomQWidget::hide();
    ULOG_DEBUG("Volume view hidden");
    Audio &audio = Audio::getInstance();
    // A call that rang in meanwhile keeps its ring tone.
    if (audio.getCurrentTone() == ToneType::Ringtone && CallsManager::getInstance().getIncomingRingingCount(-1) <= 0) {
        audio.stopTone();
        m_active = false;
    }
}

void VolumeViewWidget::changeVolume()
{
    setVolume(Audio::getInstance().getVolume());
}

void VolumeViewWidget::setVolume(int value)
{
    // A value that arrives while the pop-up is not visible is dropped; the next show() reads the
    // volume from the configuration.
    if (!isVisible())
        return;
    m_slider->setValue(value);
    // The icon depends on the volume only as zero or not zero, and single steps cross that border
    // on reaching 0 or 1. A step from 5 to 6 leaves it alone.
    if (value == 0 || value == 1)
        updateIcon();
}

void VolumeViewWidget::updateIcon()
{
    const Audio &audio = Audio::getInstance();
    // Starts from the present name, so a mode not listed below leaves it as it is.
    QString name = m_icon->objectName();
    QString style;
    // Tested before the mode: at volume 0 the mute icon wins whatever the audio path.
    if (audio.getVolume() == 0) {
        name = "volumeIconMute";
        if (m_lightIcons)
            style = imageStyle("lightVolumeCallMuteIcon.png");
    } else {
        switch (audio.getMode()) {
        case AudioMode::StandbyHandsfree:
        case AudioMode::StandbyHeadsetAndHandsfree:
            name = "volumeIconCall";
            if (m_lightIcons)
                style = imageStyle("lightVolumeCallIcon.png");
            break;
        case AudioMode::Handset: name = "volumeIconHandset"; break;
        case AudioMode::Handsfree:
        case AudioMode::GroupListening:
        case AudioMode::GroupListeningHeadset: name = "volumeIconHandsfree"; break;
        case AudioMode::Headset: name = "volumeIconHeadset"; break;
        default: break;
        }
    }
    // Restyling reloads the image: only for a new name or sheet.
    if (name == m_icon->objectName() && style == m_icon->styleSheet())
        return;
    m_icon->setObjectName(name);
    // Even the empty sheet makes the theme's rule for the new name apply.
    m_icon->setStyleSheet(style);
}
