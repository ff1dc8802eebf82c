// The library's widget base.
#include "menumanager/customwidgets/CustomQWidget.h"

#include <QPainter>
#include <QStyleOption>

CustomQWidget::CustomQWidget(QWidget *parent) : QWidget(parent) {}

void CustomQWidget::show()
{
    QWidget::show();
}

void CustomQWidget::hide()
{
    QWidget::hide();
}

void CustomQWidget::paintEvent(QPaintEvent *)
{
    // A plain QWidget subclass draws no style-sheet background unless it paints PE_Widget.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CustomQWidget::showEvent(QShowEvent *event)
{
    emit widgetVisibilityChanged(true);
    QWidget::showEvent(event);
}

void CustomQWidget::hideEvent(QHideEvent *event)
{
    emit widgetVisibilityChanged(false);
    QWidget::hideEvent(event);
}
