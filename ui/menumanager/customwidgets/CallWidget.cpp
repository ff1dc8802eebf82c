// The call line and the call counter.
#include "menumanager/customwidgets/CallWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "menumanager/customwidgets/ScrollLabel.h"

namespace {
// Lays out the caller's name above the number and keeps both texts consistent when one of them is
// missing. The number has no field of its own: setNumber stores it in the label inside
// parentheses, and number() strips them again. setName depends on this when the name is empty, so
// the number has to be set first. Showing and hiding the widget starts and stops the scrolling of
// both labels.
QFont pointFont(const QWidget *widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    return font;
}
}  // namespace

CWCallCounter::CWCallCounter(QWidget *parent) : QLabel(parent)
{
    setObjectName("CallCounter");
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CWCallCounter::setCount(int current, int total)
{
    // With fewer than two calls the label keeps its old text and is only hidden; from two on it
    // reads, for example, "1/2".
    if (total < 2) {
        hide();
        return;
    }
    setText(QString("%1/%2").arg(current).arg(total));
    show();
}

CallWidget::CallWidget(QWidget *parent) : CustomQWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName("CallWidget");
    resize(589, 277);
    setWindowTitle("Form");

    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout");
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // This spacer and the one in row 2 take up the spare height equally, which keeps the column in
    // row 1 vertically centred.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 0, 0);
    m_column = new QVBoxLayout;
    m_column->setObjectName("verticalLayout");
    grid->addLayout(m_column, 1, 0);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding), 2, 0);

    auto *nameRow = new QHBoxLayout;
    nameRow->setObjectName("horizontalLayout");
    nameRow->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_icon = new QLabel(this);
    m_icon->setObjectName("icon");
    m_icon->setFont(pointFont(m_icon, 25));
    m_icon->setScaledContents(false);
    m_icon->setAlignment(Qt::AlignCenter);
    // No screen puts a picture in the slot: shown empty it took its width and the row's
    // spacing on the name's left alone, and the name stood right of the line's middle.
    m_icon->hide();
    nameRow->addWidget(m_icon);
    m_name = new ScrollLabel(this);
    m_name->setObjectName("name");
    QFont nameFont = pointFont(m_name, 28);
    nameFont.setWeight(50);
    nameFont.setKerning(true);
    m_name->setFont(nameFont);
    m_name->setTextFormat(Qt::AutoText);
    m_name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_name->setMinimumSize(0, 0);
    nameRow->addWidget(m_name);
    nameRow->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    m_column->addLayout(nameRow);

    auto *numberRow = new QHBoxLayout;
    numberRow->setObjectName("horizontalLayout_3");
    const QMargins margins = numberRow->contentsMargins();
    // Only the top margin is removed, bringing the number close under the name; the other three
    // keep the layout's defaults.
    numberRow->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    numberRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_number = new ScrollLabel(this);
    m_number->setObjectName("phoneNumber");
    m_number->setFont(pointFont(m_number, 20));
    m_number->setScaledContents(true);
    m_number->setAlignment(Qt::AlignCenter);
    numberRow->addWidget(m_number);
    numberRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_column->addLayout(numberRow);

    // An explicit hide keeps the line invisible when its parent is shown, until someone shows the
    // line itself.
    hide();
}

void CallWidget::setName(const QString &name)
{
    QString shown = name;
    if (shown.isEmpty()) {
        // The number must be read before its label is cleared in the next step. After
        // setNumber("123"), an empty name turns the name into "123" and leaves number() empty, so
        // each further call with an empty name needs setNumber again beforehand.
        shown = number();
        m_number->setText(QString());
        m_number->hide();
    }
    m_name->setText(QString());
    m_name->setText(shown);
}

void CallWidget::setNumber(const QString &number)
{
    if (number.isEmpty()) {
        m_number->hide();
        m_number->setText(QString());
        return;
    }
    m_number->setText("(" + number + ")");
    // This shows the line whatever the name label holds. Called after setName with an empty name,
    // it would put the number on display beneath whatever stands in for the name.
    m_number->show();
}

QString CallWidget::name() const
{
    return m_name->text();
}

QString CallWidget::number() const
{
    const QString text = m_number->text();
    // Text shorter than two characters cannot hold both parentheses and counts as no number.
    // Otherwise the first and last characters are dropped: "(123)" has 5, so 3 are taken from
    // position 1.
    return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
}

void CallWidget::addWidget(QWidget *widget)
{
    // Widgets appear below the number row in the order in which they are added.
    m_column->addWidget(widget, 0, Qt::AlignHCenter);
}

void CallWidget::showEvent(QShowEvent *event)
{
    // Scrolling follows the show and hide events, so it also starts and stops when a parent's
    // visibility changes this widget's.
    m_number->startScroll();
    m_name->startScroll();
    QWidget::showEvent(event);
}

void CallWidget::hideEvent(QHideEvent *event)
{
    m_number->stopScroll();
    m_name->stopScroll();
    QWidget::hideEvent(event);
}
