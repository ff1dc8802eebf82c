// The widget gallery of the UI tests: an 800 x 480 frame with the main window's areas
// (header, body between the function-key columns, soft-key bar), the shipped theme applied
// to the frame and to the style manager, the shipped language files, and one call that
// keeps a screenshot as gallery-<group>-<widget>-<state>-<theme>.png under
// test-artifacts/ui/gallery. Widget tests place the widget under test in an area, pick a
// theme and language, and save.
#pragma once

#include <QApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "menumanager/StyleManager.h"
#include "menumanager/ThemeFiles.h"
#include "menumanager/menuconfig/Localization.h"
#include "testing/Files.h"
#include "testing/Screenshots.h"

namespace ui_test {

class WidgetGallery {
public:
    enum class Theme { Light, Dark };
    enum class Area { Header, Body, SoftKeys, FuncLeft, FuncRight };

    static std::vector<Theme> themes() { return {Theme::Light, Theme::Dark}; }
    static const char *themeName(Theme theme) { return theme == Theme::Light ? "light" : "dark"; }

    // A shipped data file of the program (etc/quillon/... or images/...).
    static std::string dataFile(const std::string &relative)
    {
        return phone_test::sourcePath("ui/data/") + relative;
    }

    // Lays out the run root (the program's files, the English table loaded from it) and
    // builds the frame in the light theme and English.
    WidgetGallery()
    {
        EXPECT_TRUE(layOutRunRoot());
        Localization::instance();
        build();
        setTheme(Theme::Light);
        setLanguage("EN");
    }

    QWidget *frame() const { return m_frame.get(); }
    QWidget *area(Area area) const
    {
        switch (area) {
        case Area::Header:
            return m_header;
        case Area::Body:
            return m_body;
        case Area::SoftKeys:
            return m_softKeys;
        case Area::FuncLeft:
            return m_funcLeft;
        case Area::FuncRight:
            return m_funcRight;
        }
        return m_body;
    }

    // Puts widget into an area's layout (the area becomes its parent); it is shown with
    // the frame unless it hides itself.
    void place(QWidget *widget, Area where)
    {
        area(where)->layout()->addWidget(widget);
    }

    // The shipped sheet of the theme, on the frame and on the style manager, as the main
    // window applies it.
    void setTheme(Theme theme)
    {
        m_theme = theme;
        const std::string sheet = dataFile(theme == Theme::Light ? "etc/quillon/styleLight.qss" : "etc/quillon/styleDark.qss");
        m_frame->setStyleSheet(ThemeFiles::readStyleSheet(sheet));
        StyleManager::instance().loadStyleSheet(QString::fromStdString(sheet));
        // The window's palette carries the theme's picture; the sheets paint over it.
        QPixmap picture(QString::fromStdString(dataFile(theme == Theme::Light ? "images/lightScreen.png" : "images/darkScreen.png")));
        QPalette palette = m_frame->palette();
        palette.setBrush(QPalette::Window, QBrush(picture.scaled(m_frame->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        m_frame->setPalette(palette);
    }
    Theme theme() const { return m_theme; }

    // "EN" or "RU": the shipped file reloaded into the table, in place.
    void setLanguage(const std::string &language)
    {
        Localization::instance().reload(dataFile(language == "EN" ? "etc/quillon/loc_eng.yaml" : "etc/quillon/loc_ru.yaml"));
    }

    // Shows the frame, lets it lay out and paint, and keeps its grab; the file's path.
    std::string save(const std::string &group, const std::string &widget, const std::string &state)
    {
        m_frame->show();
        QApplication::processEvents();
        const std::string name = "gallery-" + group + "-" + widget + "-" + state + "-" + themeName(m_theme);
        const std::string path = phone_test::saveScreenshot(m_frame.get(), "ui/gallery", name);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

private:
    static QWidget *namedArea(QWidget *parent, const char *name)
    {
        auto *widget = new QWidget(parent);
        widget->setObjectName(name);
        widget->setAttribute(Qt::WA_StyledBackground);
        return widget;
    }
    template <typename Layout>
    static Layout *bareLayout(QWidget *widget)
    {
        auto *layout = new Layout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return layout;
    }

    // The main window's frame and object names, so that the sheets select the same way.
    void build()
    {
        m_frame.reset(new QWidget);
        m_frame->setObjectName("MenuWindow");
        m_frame->setAutoFillBackground(true);
        m_frame->setFixedSize(800, 480);
        auto *vertical = bareLayout<QVBoxLayout>(m_frame.get());

        m_header = namedArea(m_frame.get(), "topWidget");
        m_header->setFixedHeight(50);
        bareLayout<QHBoxLayout>(m_header);

        QWidget *main = namedArea(m_frame.get(), "mainWidget");
        main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *horizontal = bareLayout<QHBoxLayout>(main);
        m_funcLeft = namedArea(main, "FuncBtnLeft");
        m_funcLeft->setMaximumWidth(240);
        bareLayout<QVBoxLayout>(m_funcLeft);
        m_body = namedArea(main, "mainFields");
        bareLayout<QVBoxLayout>(m_body);
        m_funcRight = namedArea(main, "FuncBtnRight");
        m_funcRight->setMaximumWidth(240);
        bareLayout<QVBoxLayout>(m_funcRight);
        horizontal->addWidget(m_funcLeft);
        horizontal->addWidget(m_body, 1);
        horizontal->addWidget(m_funcRight);

        m_softKeys = namedArea(m_frame.get(), "softkeyWidget");
        m_softKeys->setFixedHeight(50);
        bareLayout<QHBoxLayout>(m_softKeys);

        vertical->addWidget(m_header);
        vertical->addWidget(main, 1);
        vertical->addWidget(m_softKeys);
    }

    std::unique_ptr<QWidget> m_frame;
    QWidget *m_header = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_softKeys = nullptr;
    QWidget *m_funcLeft = nullptr;
    QWidget *m_funcRight = nullptr;
    Theme m_theme = Theme::Light;
};

}  // namespace ui_test
