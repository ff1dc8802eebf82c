// The persistent error screen: shows an ErrorMessage's text for its time, then leaves
// through the screen stack's exitScreen.
#pragma once

#include <QTimer>

#include "menumanager/screens/BaseScreen.h"

class ErrorScreen : public BaseScreen {
    Q_OBJECT
public:
    explicit ErrorScreen(QWidget *window);

    QString getName() const override { return "ErrorScreen"; }
    void show(ScreenMsg *message) override;
    void exit() override;
    QString text() const;

private:
    void timeUp();

    QLabel *m_text;
    QTimer m_timer;
};
