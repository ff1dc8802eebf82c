// A screen's header bar with a left, a middle and a right area ("BaseTopWidgetLeft",
// "BaseTopWidgetMid", "BaseTopWidgetRight"). Enabled exactly while shown through its own
// show(); starts hidden and disabled.
#pragma once

#include "menumanager/customwidgets/CustomQWidget.h"

class QHBoxLayout;

class BaseTopWidget : public CustomQWidget {
    Q_OBJECT
public:
    explicit BaseTopWidget(QWidget *parent = nullptr);

    // Append a widget to an area (stretch 0, default alignment); the area takes it as child.
    void addLeftWidget(QWidget *widget);
    void addMidWidget(QWidget *widget);
    void addRightWidget(QWidget *widget);

public slots:
    void show() override;
    void hide() override;

private:
    QHBoxLayout *m_mainLayout = nullptr;
    QHBoxLayout *m_leftLayout = nullptr;
    QHBoxLayout *m_midLayout = nullptr;
    QHBoxLayout *m_rightLayout = nullptr;
};
