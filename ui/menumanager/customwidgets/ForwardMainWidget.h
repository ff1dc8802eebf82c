// The body of the forward and transfer screens: the name of the call being passed on over
// the number entry. The object names are those the themes' style sheets select on.
#pragma once

#include "menumanager/customwidgets/CustomQWidget.h"

class CallAnimation;
class InputNumberWidget;
class QGridLayout;
class QSvgWidget;
class ScrollLabel;

class ForwardMainWidget : public CustomQWidget {
    Q_OBJECT
public:
    explicit ForwardMainWidget(QWidget *parent = nullptr);
    ~ForwardMainWidget() override;

    ScrollLabel *nameLabel() const;
    InputNumberWidget *input() const;

private:
    struct Form;
    Form *m_form;
};
