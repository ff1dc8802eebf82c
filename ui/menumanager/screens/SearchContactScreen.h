// The base of the search screens: a title and a search line over a result list (the
// subclass makes the widget of its kind), and the keys all searches share: digits type into
// the line, Up and Down move between the line and the results, Left and Right move the
// line's cursor.
#pragma once

#include <string>

#include "menumanager/screens/Screen.h"

class Label;
class SearchWidget;
namespace MenuConfig {
class MenuScreen;
}

class SearchContactScreen : public Screen {
    Q_OBJECT
public:
    SearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    virtual void inputKey(char key);
    void pressDigit(char digit) override;
    void moveUp() override;
    void moveDown() override;
    void moveLeft() override;
    void moveRight() override;

    // On the current account.
    static void makeCall(const QString &number);
    // On the given account.
    static void makeCall(const QString &number, int account);

    SearchWidget *searchWidget() const { return m_search; }
    int resultCount() const { return m_resultCount; }

public slots:
    void actionBack() override;
    void actionChangeKeyboardLayout(Softkey *softkey) override;

protected:
    // The search line's soft keys while it has the focus: the menu's defaults for an empty
    // line, erase and layout while it holds text. False (nothing changed) in the list.
    bool updateLineSoftkeys();

    Label *m_title;
    SearchWidget *m_search = nullptr;
    int m_resultCount = 0;
};
