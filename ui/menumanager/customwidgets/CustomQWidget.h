// The base of the library's widgets: a style sheet can paint its background, it reports
// when it is shown or hidden, and show, hide and updateLanguage are virtual so that owners
// reach a derived widget's own behaviour through this class.
#pragma once

#include <QWidget>

class CustomQWidget : public QWidget {
    Q_OBJECT
public:
    explicit CustomQWidget(QWidget *parent = nullptr);

    // Re-reads the widget's localised texts after a language switch; nothing here.
    virtual void updateLanguage() {}

public slots:
    // These shadow QWidget's non-virtual slots; call them through this class.
    virtual void show();
    virtual void hide();

signals:
    void widgetVisibilityChanged(bool isVisible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
