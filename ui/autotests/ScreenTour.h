// The screen tour's walk over the real main window by keys: from a screen, every row of a
// menu list that opens a screen (Down to it, Ok), every row of another list that shows a
// sub-menu arrow, and every soft key that goes to a screen; each new screen is looked at
// once, then left with Back (or reached again from the idle screen by its road when Back
// does not lead back). What the walk looks at comes from the shipped menu description, so
// a screen added to the menus is visited without a change here.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ScreenLook.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/CheckBox.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/screens/BaseScreen.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/Screen.h"
#include "testing/Screenshots.h"

namespace ui_test {

class ScreenTour {
public:
    // A step of a road: a key, or a list row selected with Down and Up and opened with Ok
    // (a menu's row) or Right (the row of another list, as a group opens its contacts).
    struct Step {
        enum Kind { Key, Row, RowRight } kind;
        int value;
    };
    using Road = std::vector<Step>;
    struct Stop {
        std::string screen;
        std::string road;
        std::string file;
        int64_t ms;  // since the stop before: the keys and what the screen did on entering
    };
    struct Finding {
        std::string screen;
        LookFinding look;
        std::string file;
    };

    // key: delivers one key as the display does; tag: the screenshots' name prefix.
    ScreenTour(QWidget *window, std::function<void(int)> key, std::string tag)
        : m_window(window), m_key(std::move(key)), m_tag(std::move(tag)), m_strays(window)
    {
        m_clock.start();
        QCoreApplication::instance()->installEventFilter(&m_strays);
    }
    ~ScreenTour() { QCoreApplication::instance()->removeEventFilter(&m_strays); }

    static std::string top()
    {
        BaseScreen *screen = ScreenStack::instance().top();
        return screen ? screen->getName().toStdString() : "";
    }

    // Looks at what the window shows now as stop name (once per name): the checks and a
    // screenshot. False when the name was seen before. shown: a window of its own that the
    // product lays over the display on purpose, looked at instead.
    bool look(const std::string &name, const Road &road = {}, QWidget *shown = nullptr)
    {
        if (!m_seen.insert(name).second)
            return false;
        // The test display activates the window only once its first events have come through;
        // an inactive window draws no list selection. Later on, the one window of the phone
        // stays active: losing it (a grab let go with nothing taking it back, a window of its
        // own) is a finding.
        const bool inactive = QApplication::activeWindow() != m_window;
        if (inactive)
            QApplication::setActiveWindow(m_window);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QWidget *screen = shown ? shown : m_window;
        std::string file = phone_test::saveScreenshot(screen, "ui/tour", m_tag + "-" + fileName(name));
        m_stops.push_back({name, roadText(road), file, m_clock.restart()});
        if (inactive && m_stops.size() > 1)
            m_findings.push_back(
                {name, {"active", ScreenLook::nameOf(m_window), "", "the window lost its activation on the way here"}, file});
        for (const std::string &stray : m_strays.take())
            m_findings.push_back({name, {"window", stray, "", "shown as a window of its own on the way here"}, file});
        for (const LookFinding &f : ScreenLook::check(screen))
            m_findings.push_back({name, f, file});
        if (!shown)
            lookAtSelectedRows(name);
        return true;
    }

    // Only the part of the walk in share of shares: the branches two steps from the idle
    // screen are dealt out in turn, so that cases of one tour run side by side.
    void share(int part, int parts)
    {
        m_part = part;
        m_parts = parts;
    }

    // Every screen reachable from the one on top, reached by road from the idle screen.
    void walk(const Road &road, int depth = 0)
    {
        const std::string here = top();
        if (!look(here, road) || depth > kMaxDepth)
            return;
        std::vector<Step> steps;
        const bool menu = dynamic_cast<MenuState *>(ScreenStack::instance().top()) != nullptr;
        for (int row : openingRows())
            steps.push_back({menu ? Step::Row : Step::RowRight, row});
        for (int position : gotoSoftkeys())
            steps.push_back({Step::Key, Qt::Key_F1 + position});
        for (const Step &step : steps) {
            if (depth == 1 && m_branch++ % m_parts != m_part)
                continue;
            Road next = road;
            next.push_back(step);
            follow(here, road, next, depth);
        }
    }

    // Takes the road's steps from the screen on top.
    void take(const Road &road)
    {
        for (const Step &step : road) {
            if (step.kind == Step::Key) {
                m_key(step.value);
                continue;
            }
            if (!selectRow(step.value))
                return;
            m_key(step.kind == Step::Row ? Qt::Key_Return : Qt::Key_Right);
        }
    }

    const std::vector<Stop> &stops() const { return m_stops; }
    const std::vector<Finding> &findings() const { return m_findings; }
    const std::set<std::string> &seen() const { return m_seen; }
    // A window of its own that the product shows on purpose (by object name): not a finding.
    void allowWindow(const std::string &objectName) { m_strays.allow(objectName); }

    static std::string roadText(const Road &road)
    {
        std::string out;
        for (const Step &s : road) {
            if (!out.empty())
                out += " ";
            out += s.kind == Step::Key ? keyName(s.value)
                                       : "row" + std::to_string(s.value + 1) + (s.kind == Step::Row ? "+Ok" : "+Right");
        }
        return out.empty() ? "-" : out;
    }

private:
    static constexpr int kMaxDepth = 8;

    // A widget shown while it has no parent is a window of its own: on the phone it flashes
    // over the screen and takes the activation, and with it the focus the lists' selected
    // rows are drawn with, from the main window.
    class StrayWindows : public QObject {
    public:
        explicit StrayWindows(QWidget *window) : m_window(window) {}
        std::vector<std::string> take() { return std::exchange(m_shown, {}); }
        void allow(const std::string &objectName) { m_allowed.insert(objectName); }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && watched->isWidgetType()) {
                auto *w = static_cast<QWidget *>(watched);
                if (w->isWindow() && w != m_window && !m_allowed.count(w->objectName().toStdString()))
                    m_shown.push_back(ScreenLook::nameOf(w) + " (" + w->metaObject()->className() + ")");
            }
            return false;
        }

    private:
        QPointer<QWidget> m_window;
        std::vector<std::string> m_shown;
        std::set<std::string> m_allowed;
    };

    static std::string keyName(int key)
    {
        if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
            return "F" + std::to_string(key - Qt::Key_F1 + 1);
        switch (key) {
        case Qt::Key_Return: return "Ok";
        case Qt::Key_Escape: return "Back";
        case Qt::Key_Down: return "Down";
        case Qt::Key_Up: return "Up";
        default: return "key" + std::to_string(key);
        }
    }
    static std::string fileName(const std::string &screen)
    {
        std::string out = screen;
        for (char &c : out)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                c = '_';
        return out;
    }

    void follow(const std::string &here, const Road &road, const Road &next, int depth)
    {
        take({next.back()});
        if (top() != here && !m_seen.count(top()))
            walk(next, depth + 1);
        backTo(here, road);
    }

    // Back until here is on top; else from the idle screen along its road again.
    void backTo(const std::string &here, const Road &road)
    {
        for (int i = 0; i < 4 && top() != here; ++i)
            m_key(Qt::Key_Escape);
        if (top() == here)
            return;
        ScreenStack::instance().goToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        take(road);
    }

    template <typename List>
    static List *listWidgetOfTop()
    {
        BaseScreen *screen = ScreenStack::instance().top();
        CustomQWidget *main = screen ? screen->getMainWidget() : nullptr;
        if (!main)
            return nullptr;
        if (auto *list = qobject_cast<List *>(main))
            return list;
        return main->findChild<List *>();
    }
    static Fields *fieldsOfTop() { return listWidgetOfTop<Fields>(); }
    // The row count and the selected row of the top screen's list (either kind); false without one.
    static bool listOfTop(int *count, int *current)
    {
        if (Fields *fields = fieldsOfTop()) {
            *count = fields->count();
            *current = fields->currentIndex();
            return true;
        }
        if (auto *rows = listWidgetOfTop<DynamicFields>()) {
            *count = rows->count();
            *current = rows->currentIndex();
            return true;
        }
        return false;
    }

    // The rows that may open a screen: a menu list's plain rows (not the check boxes, choosers
    // and information lines that edit or show a value in place) and rows with a sub-menu arrow;
    // in another list every row, for Right, which opens a row where it opens anything.
    static std::vector<int> openingRows()
    {
        std::vector<int> rows;
        const bool menu = dynamic_cast<MenuState *>(ScreenStack::instance().top()) != nullptr;
        Fields *list = fieldsOfTop();
        int count = 0, current = 0;
        if (!list && !menu && listOfTop(&count, &current)) {
            for (int i = 0; i < count; ++i)
                rows.push_back(i);
            return rows;
        }
        if (!list)
            return rows;
        for (int i = 0; i < list->count(); ++i) {
            QWidget *row = list->field(i);
            auto *button = qobject_cast<FieldButton *>(row);
            if (!button || !button->isEnabled())
                continue;
            if (!menu || button->hasArrow() || !button->value().isEmpty())
                rows.push_back(i);
        }
        return rows;
    }

    // A menu list draws its selected row by the row's kind (plain, check box, chooser,
    // information line): each kind the list holds is selected once by keys, as a user selects
    // it, and its texts and pictures are judged on the selection; then the selection goes back
    // to the row it was on. The row selected on arrival was judged with the screen.
    void lookAtSelectedRows(const std::string &name)
    {
        BaseScreen *screen = ScreenStack::instance().top();
        if (!dynamic_cast<MenuState *>(screen))
            return;
        Fields *list = fieldsOfTop();
        if (!list || list->count() < 2)
            return;
        const int home = list->currentIndex();
        std::map<std::string, int> firstOfKind;
        for (int i = 0; i < list->count(); ++i) {
            QWidget *row = list->field(i);
            if (row && row->isEnabled())
                firstOfKind.emplace(row->metaObject()->className(), i);
        }
        if (QWidget *row = list->field(home))
            firstOfKind.erase(row->metaObject()->className());
        for (const auto &[kind, index] : firstOfKind) {
            const bool selected = selectRow(index);
            if (ScreenStack::instance().top() != screen) {
                m_findings.push_back({name, {"select", kind, "", "selecting the row left the screen"}, ""});
                break;
            }
            if (!selected)
                continue;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const std::string file =
                phone_test::saveScreenshot(m_window, "ui/tour", m_tag + "-" + fileName(name) + "-selected-" + fileName(kind));
            for (LookFinding f : ScreenLook::checkRow(m_window, list->field(index))) {
                f.measured += " selected";
                m_findings.push_back({name, f, file});
            }
        }
        if (ScreenStack::instance().top() == screen)
            selectRow(home);
    }

    // Down or Up until the top screen's list has index selected; false when it does not get there.
    bool selectRow(int index)
    {
        int count = 0, current = 0;
        for (int i = 0; listOfTop(&count, &current) && i <= count && current != index; ++i)
            m_key(current < index ? Qt::Key_Down : Qt::Key_Up);
        return listOfTop(&count, &current) && current == index;
    }

    // The positions of the soft keys that go to another screen.
    static std::vector<int> gotoSoftkeys()
    {
        std::vector<int> out;
        auto *screen = dynamic_cast<Screen *>(ScreenStack::instance().top());
        if (!screen || !screen->getSoftkeys())
            return out;
        for (int i = 0; i < 4; ++i) {
            Softkey *key = screen->getSoftkeys()->softkey(i);
            if (key && key->isVisible() && key->buttonConfig() && key->buttonConfig()->typeName() == "_goto")
                out.push_back(i);
        }
        return out;
    }

    QWidget *m_window;
    std::function<void(int)> m_key;
    std::string m_tag;
    std::set<std::string> m_seen;
    QElapsedTimer m_clock;
    int m_part = 0;
    int m_parts = 1;
    int m_branch = 0;
    std::vector<Stop> m_stops;
    std::vector<Finding> m_findings;
    StrayWindows m_strays;
};

}  // namespace ui_test
