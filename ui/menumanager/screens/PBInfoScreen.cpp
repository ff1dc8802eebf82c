// Contact details.
#include "menumanager/screens/PBInfoScreen.h"

#include <QFontMetrics>
#include <QLabel>

#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "phonebook/PhoneBookManager.h"

// Builds the rows afresh on each show from the manager's current contact and group, then rewrites
// the name row once its width is known. The screen changes nothing in the phonebook.
PBInfoScreen::PBInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new LabelFieldsWidget(0, window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
}

void PBInfoScreen::show(ScreenMsg *message)
{
    PhoneBookManager &manager = PhoneBookManager::instance();
    const Contact contact = manager.getCurrentContact();
    const PhoneBookGroup group = manager.getCurrentGroup();
    const Localization &texts = Localization::instance();
    // The name must stay the first entry, because the loop below keeps the first label for
    // shortening. Group id 0 leaves the group value empty.
    const struct {
        const char *key;
        const char *fallback;
        QString value;
    } rows[] = {
        {"loc.name", "Name", contact.getName()},
        {"loc.OfficeNumber", "Office number", contact.getNumber(0)},
        {"loc.MobileNumber", "Mobile number", contact.getNumber(1)},
        {"loc.OtherNumber", "Other number", contact.getNumber(2)},
        {"loc.group", "Group", group.id == 0 ? QString() : group.name},
    };
    m_rows->clear();
    QLabel *nameRow = nullptr;
    QString nameKey;
    int at = 0;
    for (const auto &row : rows) {
        const QString key = QString::fromStdString(texts.text(row.key, row.fallback));
        QLabel *label = m_rows->insertLabel(at++, key, row.value);
        if (!nameRow) {
            nameRow = label;
            nameKey = key;
        }
    }
    // Shown before measuring, since a Qt widget's width is not dependable until it has been laid
    // out.
    BaseScreen::show(message);
    // A long name ends in an ellipsis within its row.
    if (nameRow) {
        QFont bold = nameRow->font();
        bold.setBold(true);
        const QFontMetrics plain(nameRow->font());
        // The room left for the name: in a row 300 wide, with a bold key and colon of 60 and a
        // space of 5, the name gets 235. A narrow row can make this negative, hence the floor of 0
        // below.
        const int room = nameRow->contentsRect().width() - QFontMetrics(bold).horizontalAdvance(nameKey + ":") -
                         plain.horizontalAdvance(' ');
        const QString name = plain.elidedText(contact.getName(), Qt::ElideRight, std::max(room, 0));
        // Escaped after shortening, so the cut cannot fall inside an entity such as &lt; and a
        // name containing < is not read as markup.
        nameRow->setText("<b>" + nameKey.toHtmlEscaped() + ":</b> " + name.toHtmlEscaped());
    }
}

void PBInfoScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}
