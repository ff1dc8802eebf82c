// The soft-key bar: construction, placing keys and presses.
#include "menumanager/customwidgets/SoftkeyWidget.h"

#include <QHBoxLayout>

#include "log/Log.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/menuconfig/ButtonConfig.h"

namespace {
const char kLogSource[] = "customwidgets/SoftkeyWidget";
}  // namespace

// Makes the empty keys, then one key per named button, and last fills the layout with the
// defaults. A position is simply an index in the layout, so the layout has to hold exactly
// kPositions items from here on; softkey() and placeSoftkey() rely on that.
SoftkeyWidget::SoftkeyWidget(const std::map<std::string, const MenuConfig::ButtonConfig *> &buttons,
                             const std::map<MenuConfig::Key, std::string> &defaultState, QWidget *owner,
                             QWidget *parent)
    : CustomQWidget(parent), m_layout(new QHBoxLayout), m_owner(owner)
{
    // The keys fill the bar; the theme draws their separators.
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (auto &empty : m_empty) {
        empty = new Softkey(this);
        empty->hide();
    }
    for (const auto &entry : buttons) {
        if (!entry.second)
            continue;
        const QString name = QString::fromStdString(entry.second->name());
        // Keys are stored under the button's own name, not the map's key, so two entries can
        // clash; the first in map order wins.
        if (m_softkeys.contains(name))
            continue;
        Softkey *softkey = makeSoftkey(*entry.second);
        softkey->setButtonConfig(entry.second);
        softkey->hide();
        m_softkeys.insert(name, softkey);
    }
    for (int position = 0; position < kPositions; ++position) {
        Softkey *softkey = m_empty[position];
        // Position 2 looks up kKeyF1 + 2. A position without an entry quietly gets its empty key,
        // while a name that has no key is logged first.
        auto named = defaultState.find(MenuConfig::kKeyF1 + position);
        if (named != defaultState.end()) {
            if (Softkey *found = m_softkeys.value(QString::fromStdString(named->second)))
                softkey = found;
            else
                ULOG_ERROR("Softkey is nullptr!!!");
        }
        m_defaults.push_back(softkey);
        m_layout->addWidget(softkey);
        softkey->show();
    }
    setLayout(m_layout);
    hide();
}

Softkey *SoftkeyWidget::makeSoftkey(const MenuConfig::ButtonConfig &config)
{
    Softkey *softkey;
    switch (config.type()) {
    case MenuConfig::kButtonChangeKeyboardLayout:
        softkey = new KeyboardLayoutSoftkey(this);
        softkey->setText(config.label());
        break;
    case MenuConfig::kButtonFunction: {
        // A button whose type says function but whose class is another gets kKeyUnknown instead of
        // a null access.
        auto *function = dynamic_cast<const MenuConfig::FunctionButton *>(&config);
        softkey = new Softkey(function ? function->key() : MenuConfig::kKeyUnknown, m_owner, this);
        break;
    }
    default:
        softkey = new Softkey(this);
        softkey->setText(config.label());
        break;
    }
    return softkey;
}

Softkey *SoftkeyWidget::softkey(int position) const
{
    if (position < 0 || position >= kPositions || position >= m_layout->count())
        return nullptr;
    return qobject_cast<Softkey *>(m_layout->itemAt(position)->widget());
}

Softkey *SoftkeyWidget::softkey(const QString &name) const
{
    Softkey *softkey = m_softkeys.value(name);
    if (!softkey)
        ULOG_WARNING("Softkey=%s not found", qPrintable(name));
    return softkey;
}

// Indexes m_empty unchecked, so callers pass only positions 0 to 3.
Softkey *SoftkeyWidget::emptyOr(int position, Softkey *softkey) const
{
    return softkey ? softkey : m_empty[position];
}

// Swaps the key at a position for another and keeps the layout at four items. To move a key from
// position 2 to 0, the inner call first puts m_empty[2] at 2, which hides the key; then it
// replaces the one at 0 and is shown again. The inner call normally goes no deeper, as that empty
// key is not in the layout and indexOf gives -1.
void SoftkeyWidget::placeSoftkey(int position, Softkey *softkey)
{
    Softkey *current = this->softkey(position);
    if (!current)
        return;
    if (current == softkey) {
        current->show();
        return;
    }
    // A key moved from another position leaves that position's empty key behind; the layout
    // would otherwise drop the other position altogether.
    const int elsewhere = softkey ? m_layout->indexOf(softkey) : -1;
    if (elsewhere >= 0 && elsewhere < kPositions)
        placeSoftkey(elsewhere, m_empty[elsewhere]);
    // replaceWidget does not hide the widget it takes out, which would stay visible on the bar
    // outside the layout.
    current->hide();
    QLayoutItem *old = softkey ? m_layout->replaceWidget(current, softkey, Qt::FindDirectChildrenOnly) : nullptr;
    if (!old) {
        ULOG_ERROR("Failed to set softkey!!!");
        current->show();
        return;
    }
    ULOG_DEBUG("Softkey set: %s - %s", MenuConfig::keyToString(MenuConfig::kKeyF1 + position).c_str(),
               qPrintable(softkey->name()));
    softkey->show();
    // replaceWidget hands the old layout item to the caller. Only that item is deleted; the
    // replaced key stays a child of the bar and can be placed again.
    delete old;
}

void SoftkeyWidget::setSoftkey(int position, const QString &name)
{
    if (position < 0 || position >= kPositions)
        return;
    placeSoftkey(position, emptyOr(position, m_softkeys.value(name)));
}

void SoftkeyWidget::setSoftkeys(const QVector<Softkey *> &softkeys)
{
    // Positions are filled in order, so a key listed twice ends at the later one: with A at 0 and
    // 1, position 0 is left with its empty key. A list shorter than four leaves the remaining
    // positions unchanged.
    for (int position = 0; position < kPositions && position < softkeys.size(); ++position)
        placeSoftkey(position, emptyOr(position, softkeys[position]));
}

void SoftkeyWidget::setDefaultSoftkeys()
{
    if (m_defaults.size() != kPositions || m_layout->count() != kPositions) {
        ULOG_ERROR("Container sizes do not match!!!");
        return;
    }
    for (int position = 0; position < kPositions; ++position)
        placeSoftkey(position, m_defaults[position]);
}

void SoftkeyWidget::keyPressed(int qtKey)
{
    // Qt::Key_F3 gives position 2; a key outside F1 to F4 falls outside the range, gets null and
    // is ignored.
    Softkey *pressed = softkey(qtKey - Qt::Key_F1);
    if (!pressed)
        return;
    const MenuConfig::ButtonConfig *config = pressed->buttonConfig();
    if (config && config->type() == MenuConfig::kButtonFunction)
        pressed->execute();
    else
        emit pressed->action(pressed);
}

void SoftkeyWidget::updateLanguage()
{
    // Covers keys that are not on the bar at the moment too, so they carry the right label when
    // placed later.
    for (Softkey *softkey : m_softkeys)
        softkey->updateLanguage();
}
