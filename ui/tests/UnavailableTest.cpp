// A test position without its test in this build.
#include "tests/UnavailableTest.h"

#include <QLabel>

#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/Label.h"

namespace {
// Fills a place in the test sequence with a message and the keys to leave it. text() builds the
// message, which goes to the manager's description label or to m_notice: start() shows m_notice
// only for a test without a description. start() sets the result to NotPassed, and no key changes
// it.
const char kLogSource[] = "tests/UnavailableTest";
}  // namespace

UnavailableTest::UnavailableTest(MenuWindow *window, int number, const std::string &name,
                                 const std::string &resultName, bool hasDescription)
    : TestUnit(window), m_notice(new QLabel(window ? window->getMainWidget() : nullptr)), m_number(number)
{
    setName(name);
    setResultName(resultName);
    setHasDescription(hasDescription);
    // The two settings are opposites here: a place with a description does not wait for a key.
    setWaitForKey(!hasDescription);
    for (int i = 0; i < 3; ++i)
        setSoftkeyText(i, "");
    setSoftkeyText(3, "→");
    m_notice->setObjectName("unavailableTestNotice");
    m_notice->setGeometry(0, 65, 800, 130);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    QFont font = m_notice->font();
    font.setPointSize(24);
    m_notice->setFont(font);
    m_notice->setText(text());
    m_notice->hide();
}

QString UnavailableTest::text() const
{
    // Number 7 and name "USB test" give "7. USB test: not available in this build".
    return QString("%1. %2: not available in this build").arg(m_number).arg(QString::fromStdString(name()));
}

void UnavailableTest::start()
{
    setResult(NotPassed);
    show();
    // With a description the text is there already.
    if (!hasDescription()) {
        m_notice->show();
        m_notice->raise();
    }
}

void UnavailableTest::stop()
{
    hide();
    // The notice belongs to the main area, so hiding this widget does not hide it.
    m_notice->hide();
}

void UnavailableTest::showDescription(Label *description)
{
    description->setText(text().toStdString());
}

void UnavailableTest::getKeyPress(int key)
{
    ULOG_DEBUG("%s got key %s", name().c_str(), getKeyName(key));
    // Enter is not among the keys handled, so it does nothing here.
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Escape:
    case Qt::Key_F4: emit testComplete(true); break;
    case Qt::Key_Left: emit testComplete(false); break;
    default: break;
    }
}
