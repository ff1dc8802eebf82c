// A one-line chooser of a settings list: "label: value" with a left and a right arrow. Left
// and Right step through the values of a radio configuration (wrapping); OK or the save
// soft key asks the screen to save, which collects the value; Up and Down give the keyboard
// back to the list. The chooser never writes by itself. The theme sets the arrows' file,
// colour and size through the properties below. A list refreshes its texts after a language
// switch as it does those of its other configuration-bound rows (ICWAbstractButton).
#pragma once

#include <QStringList>
#include <QVector>

#include <list>
#include <string>
#include <vector>

#include "configmanager/IObserver.h"
#include "menumanager/customwidgets/ICWAbstractButton.h"
#include "menumanager/customwidgets/IConfigParam.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class SoftkeyWidget;
namespace MenuConfig {
class RadioButtonScreenConfig;
}

class ChooseWidget : public QWidget, public IObserver, public IConfigParam, public ICWAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString SvgColor READ svgColor WRITE setSvgColor)
    Q_PROPERTY(int SvgWidthPx READ svgWidthPx WRITE setSvgWidthPx)
    Q_PROPERTY(int SvgHeightPx READ svgHeightPx WRITE setSvgHeightPx)
    Q_PROPERTY(QString LeftArrowSvgPath READ leftArrowSvgPath WRITE setLeftArrowSvgPath)
    Q_PROPERTY(QString RightArrowSvgPath READ rightArrowSvgPath WRITE setRightArrowSvgPath)
public:
    explicit ChooseWidget(QWidget *parent = nullptr);
    ~ChooseWidget() override;

    // The bar whose fourth key shows "buttonSave" while the chooser has the focus.
    void setSoftkeyWidget(SoftkeyWidget *softkeys) { m_softkeys = softkeys; }
    // Binds the chooser (null leaves it unbound): values, the stored one, the subscription.
    void setConfig(MenuConfig::RadioButtonScreenConfig *config);
    // The current value; empty (with a warning) while unbound or without values.
    std::string getValue();
    // While bound and with values: the address and the current value; else unchanged.
    void getConfigParam(std::string &node, std::string &param, std::string &value) override;
    void configNotify(const ObserverKeyList &keys) override;
    int currentIndex() const { return m_index; }
    // The text on "mValue".
    QString valueText() const;

    QString svgColor() const { return m_svgColor; }
    void setSvgColor(const QString &colour);
    int svgWidthPx() const { return m_svgWidth; }
    void setSvgWidthPx(int width);
    int svgHeightPx() const { return m_svgHeight; }
    void setSvgHeightPx(int height);
    QString leftArrowSvgPath() const { return m_leftPath; }
    void setLeftArrowSvgPath(const QString &path);
    QString rightArrowSvgPath() const { return m_rightPath; }
    void setRightArrowSvgPath(const QString &path);
    QLabel *leftArrow() const { return m_arrowLeft; }
    QLabel *rightArrow() const { return m_arrowRight; }

public slots:
    void updateLanguage() override;

signals:
    void valueChanged(std::string value);
    void focusCleared();
    void saveConfig();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The chooser and its texts carry the property "selected" while it has the focus: the
    // theme draws the selected row's texts and arrows by it (a :focus rule neither reaches the
    // children nor sets the arrows' colour property again).
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // A hidden chooser (its screen left or covered) gives the keyboard back.
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadValue();
    void selectIndex(int index);
    void step(int delta);
    void updateValueText();
    void drawArrow(QLabel *arrow, const QString &path);
    void dropFocus();
    void markSelected(bool selected);

    MenuConfig::RadioButtonScreenConfig *m_config = nullptr;
    SoftkeyWidget *m_softkeys = nullptr;
    int m_index = 0;
    std::vector<std::string> m_values;
    std::vector<const std::string *> m_labels;
    std::list<std::string> m_keys;

    QString m_svgColor;
    int m_svgWidth = -1;
    int m_svgHeight = -1;
    QString m_leftPath;
    QString m_rightPath;

    QGridLayout *m_grid;
    QPushButton *m_label;
    QWidget *m_valueBox;
    QGridLayout *m_valueGrid;
    QPushButton *m_value;
    QLabel *m_arrowLeft;
    QLabel *m_arrowRight;
};
