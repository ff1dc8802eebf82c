// A screen's soft-key bar: one soft key per named button of the screen's bottom section,
// four positions F1 to F4, the default four of "defaultState", and an empty key per position
// for where a screen offers nothing. Screens swap keys in by name and put the defaults back
// when they leave. Owns every key it made. Main thread only.
#pragma once

#include <QMap>
#include <QVector>

#include <array>
#include <map>
#include <string>

#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/menuconfig/Vocabulary.h"

class QHBoxLayout;
class Softkey;

namespace MenuConfig {
class ButtonConfig;
}

class SoftkeyWidget : public CustomQWidget {
    Q_OBJECT
public:
    static constexpr int kPositions = 4;

    // buttons: the screen's bottom buttons by name; defaultState: F1-F4 to button names;
    // owner: handed to programmable keys. Ends hidden.
    SoftkeyWidget(const std::map<std::string, const MenuConfig::ButtonConfig *> &buttons,
                  const std::map<MenuConfig::Key, std::string> &defaultState, QWidget *owner, QWidget *parent = nullptr);

    // The key at a position 0-3, null outside.
    Softkey *softkey(int position) const;
    // The key of a button name; null (with a warning) when the bar has none.
    Softkey *softkey(const QString &name) const;
    const QMap<QString, Softkey *> &softkeys() const { return m_softkeys; }
    void placeSoftkey(int position, Softkey *softkey);
    // A name without a key puts the position's empty key there.
    void setSoftkey(int position, const QString &name);
    // Four keys for positions 0-3; a null entry puts the empty key.
    void setSoftkeys(const QVector<Softkey *> &softkeys);
    void setDefaultSoftkeys();
    // A press of Qt::Key_F1 to Qt::Key_F4.
    void keyPressed(int qtKey);
    void updateLanguage() override;

private:
    Softkey *makeSoftkey(const MenuConfig::ButtonConfig &config);
    Softkey *emptyOr(int position, Softkey *softkey) const;

    QHBoxLayout *m_layout;
    QMap<QString, Softkey *> m_softkeys;
    std::array<Softkey *, kPositions> m_empty{};
    QVector<Softkey *> m_defaults;
    QWidget *m_owner;
};
