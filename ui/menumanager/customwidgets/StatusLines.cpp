// The status lines.
#include "menumanager/customwidgets/StatusLines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOption>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ForwardSetting.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/StatusIcons.h"

namespace {
// Lays out two rows of status icons and decides which service icons of the current account they
// show. Both rows subscribe to the services of all accounts; configNotify() drops changes of other
// accounts and refreshes at most once per notification. A change of the current account refreshes
// too, and so does showing a row. The choice itself is made in AccountServices::applyTo(), which
// both rows share, so they follow the same precedence.
const char kLogSource[] = "menumanager/customwidgets/StatusLines";
// Drives the subscriptions and the matching of changed nodes. applyTo() names its services itself,
// so a new entry here is watched but gets no icon by that alone.
const char *const kServices[] = {"DND", "CFU", "CFB", "CFNR"};

// A forward without a number shows no icon: it forwards nothing.
bool enabled(int account, const char *service)
{
    const std::string node = AccountServices::serviceNode(account, service);
    // The std::string makes this compare the text; two char pointers would compare addresses.
    if (std::string(service) != "DND")
        return ForwardSetting::isOn(node);
    return RConfiguration::optionalBool(node, "Enable").value_or(false);
}

void logChange(const ObserverKeyList::value_type &key)
{
    ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
}
}  // namespace

namespace AccountServices {

std::string commonNode(int account)
{
    // Account 2 gives "config.VoIP.Accounts.Account2.Common". Subscribing and matching both use
    // this function, so the texts compared are built alike.
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

std::string serviceNode(int account, const char *service)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".SupplementaryServices." + service;
}

bool isCurrentAccountCommon(const std::string &node, const std::string &param)
{
    const int current = AccountManager::instance().currentAccount();
    // Leaves before the comparison below, where a search that yields -1 for no match would equal a
    // missing current account.
    if (current == -1)
        return false;
    const int account = AccountManager::findAccount(
        [&](int a) { return node == commonNode(a) && (param == "Name" || param == "Number"); });
    // With account 1 current, a new Name of account 2 finds 2 and gives false, so the label is
    // left alone.
    return account == current;
}

bool isCurrentAccountService(const std::string &node)
{
    const int current = AccountManager::instance().currentAccount();
    if (current == -1)
        return false;
    // The whole node must be equal, so Account1 is not taken for Account11. The parameter is not
    // looked at.
    const int account = AccountManager::findAccount([&](int a) {
        for (const char *service : kServices)
            if (node == serviceNode(a, service))
                return true;
        return false;
    });
    return account == current;
}

// Do-not-disturb outranks the forwards, and CFU outranks CFB and CFNR; those two can show
// together. With DND and CFU both on, only the DND icon is seen; with just CFB and CFNR on, both
// are. The four pointers must not be null.
void applyTo(QWidget *dnd, QWidget *cfu, QWidget *cfb, QWidget *cfnr)
{
    const int account = AccountManager::instance().currentAccount();
    if (account == -1) {
        ULOG_DEBUG("No current account: no service icons");
        for (QWidget *icon : {dnd, cfu, cfb, cfnr})
            icon->hide();
        return;
    }
    ULOG_DEBUG("Services of account %d: DND %d, CFU %d, CFB %d, CFNR %d", account, enabled(account, "DND"),
               enabled(account, "CFU"), enabled(account, "CFB"), enabled(account, "CFNR"));
    if (enabled(account, "DND")) {
        // The outranked icons go before the winner comes, so the row does not hold both at once.
        cfu->hide();
        cfb->hide();
        cfnr->hide();
        dnd->show();
        return;
    }
    dnd->hide();
    if (enabled(account, "CFU")) {
        cfb->hide();
        cfnr->hide();
        cfu->show();
        return;
    }
    cfu->hide();
    cfb->setVisible(enabled(account, "CFB"));
    cfnr->setVisible(enabled(account, "CFNR"));
}

}  // namespace AccountServices

RSTopWidget::RSTopWidget(MenuWindow *window, QWidget *parent)
    : CustomQWidget(parent), m_audio(new CWAudioInterface(this)), m_account(new CWAccountLabel(this)),
      m_dnd(new CWDND(this)), m_cfnr(new CFNRStatusIcon(this)), m_cfb(new CFBStatusIcon(this)),
      m_cfu(new CFUStatusIcon(this)), m_bluetooth(new BluetoothStatusIcon(window, this)),
      m_wifi(new WiFiStatusIcon(window, this)), m_vpn(new VPNStatusIcon(window, this)),
      m_speaker(new CWMuteSpeaker(this)), m_mic(new CWMuteMic(this)), m_missed(new CWMissedCalls(this)),
      m_vmails(new CWNewVMails(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName("RSStatusLineLayout");
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(16);
    // The list type is spelled out because the icons have different classes, from which no common
    // element type can be deduced. The order here is the order on screen.
    for (QWidget *icon : std::initializer_list<QWidget *>{m_audio, m_account, m_dnd, m_cfnr, m_cfb, m_cfu, m_bluetooth,
                                                          m_wifi, m_vpn, m_speaker, m_mic, m_missed, m_vmails})
        layout->addWidget(icon);

    connect(&AccountManager::instance(), &AccountManager::changedCurrentAccount, this, &RSTopWidget::updateServiceIcons);
    // Six keys per account, so 18 for three accounts. Watching them all means that a change of the
    // current account needs no new subscription.
    AccountManager::forEachAccount([this](int account) {
        m_keys.push_back(AccountServices::commonNode(account) + ",Name");
        m_keys.push_back(AccountServices::commonNode(account) + ",Number");
        for (const char *service : kServices)
            m_keys.push_back(AccountServices::serviceNode(account, service) + ",Enable");
    });
    MessageSender::instance().cmAttach(*this, m_keys);
}

RSTopWidget::~RSTopWidget()
{
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
    // Must get the list that was attached, so m_keys stays untouched after the constructor.
    MessageSender::instance().cmDetach(*this, m_keys);
}

bool RSTopWidget::checkAccountCommon(const std::string &node, const std::string &param) const
{
    return AccountServices::isCurrentAccountCommon(node, param);
}

bool RSTopWidget::checkAccountServices(const std::string &node) const
{
    return AccountServices::isCurrentAccountService(node);
}

void RSTopWidget::updateServiceIcons()
{
    AccountServices::applyTo(m_dnd, m_cfu, m_cfb, m_cfnr);
}

void RSTopWidget::configNotify(const ObserverKeyList &keys)
{
    // Changes are gathered first: a new Name, Number and CFU switch in one notification cost one
    // text update and one icon update, not three.
    bool accountText = false;
    bool services = false;
    for (const auto &key : keys) {
        logChange(key);
        if (checkAccountCommon(std::get<0>(key), std::get<1>(key)))
            accountText = true;
        else if (checkAccountServices(std::get<0>(key)))
            services = true;
    }
    if (accountText)
        m_account->updateText();
    if (services)
        updateServiceIcons();
}

// Refreshes the icons before the row appears. A row that becomes visible along with its parent
// does not pass through here, only through showEvent().
void RSTopWidget::show()
{
    // This is the mute icon's own update(), which reads the flag again; it is not a repaint
    // request.
    m_speaker->update();
    m_mic->update();
    updateServiceIcons();
    CustomQWidget::show();
}

void RSTopWidget::showEvent(QShowEvent *event)
{
    CustomQWidget::showEvent(event);
    // Costs little on a repeated show: the label measures nothing when text, room and font are the
    // same.
    m_account->updateText();
}

StatusLine::StatusLine(QWidget *parent)
    : QWidget(parent), m_cfb(new CFBStatusIcon(this)), m_cfnr(new CFNRStatusIcon(this)), m_cfu(new CFUStatusIcon(this)),
      m_dnd(new CWDND(this)), m_speaker(new CWMuteSpeaker(this)), m_mic(new CWMuteMic(this)),
      m_missed(new CWMissedCalls(this)), m_vmails(new CWNewVMails(this))
{
    setObjectName("StatusLine");
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto *layout = new QGridLayout(this);
    layout->setObjectName("StatusLineLayout");
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    layout->setContentsMargins(0, 6, 0, 6);
    // Has to come after setSpacing(0), which would reset it.
    layout->setHorizontalSpacing(16);
    // Fills row 0 from column 0 to column 7, in the order of the list.
    int column = 0;
    for (QWidget *icon :
         std::initializer_list<QWidget *>{m_cfb, m_cfnr, m_cfu, m_dnd, m_speaker, m_mic, m_missed, m_vmails})
        layout->addWidget(icon, 0, column++, 1, 1);

    connect(&AccountManager::instance(), &AccountManager::changedCurrentAccount, this, &StatusLine::updateServiceIcons);
    // Four keys per account, so 12 for three accounts; this row has no account label and leaves
    // Name and Number out.
    AccountManager::forEachAccount([this](int account) {
        for (const char *service : kServices)
            m_keys.push_back(AccountServices::serviceNode(account, service) + ",Enable");
    });
    MessageSender::instance().cmAttach(*this, m_keys);
}

StatusLine::~StatusLine()
{
    disconnect(&AccountManager::instance(), nullptr, this, nullptr);
    MessageSender::instance().cmDetach(*this, m_keys);
}

bool StatusLine::checkAccountServices(const std::string &node) const
{
    return AccountServices::isCurrentAccountService(node);
}

void StatusLine::updateServiceIcons()
{
    AccountServices::applyTo(m_dnd, m_cfu, m_cfb, m_cfnr);
}

void StatusLine::configNotify(const ObserverKeyList &keys)
{
    bool services = false;
    for (const auto &key : keys) {
        logChange(key);
        // Once true, the flag stays true: a key of the current account followed by one of another
        // account still leads to a refresh.
        services = checkAccountServices(std::get<0>(key)) || services;
    }
    if (services)
        updateServiceIcons();
}

void StatusLine::showEvent(QShowEvent *event)
{
    // The refresh sits in the event, so it also runs when the row appears with its parent. It
    // precedes the base handler so that the first paint finds the right icons.
    updateServiceIcons();
    m_speaker->update();
    m_mic->update();
    QWidget::showEvent(event);
}

void StatusLine::paintEvent(QPaintEvent *)
{
    // Needed for the theme's background and border, which a QWidget subclass does not draw on its
    // own.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
