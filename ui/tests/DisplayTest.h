// The display test: seven full-screen patterns stepped with Ok (two test pictures, red,
// blue, green, white, and white with the backlight cycling); a fault key records an error
// and steps on. The views are top-level windows of the panel's size.
#pragma once

#include <QImage>

#include <memory>

#include "tests/TestUnit.h"

class QLabel;
class QTimer;

class DisplayTest : public TestUnit {
    Q_OBJECT
public:
    static constexpr int kBrightnessMs = 200;
    static constexpr int kSteps = 7;

    explicit DisplayTest(MenuWindow *window);
    ~DisplayTest() override;

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

    int step() const { return m_step; }
    QLabel *imageView() const { return m_image.get(); }
    QLabel *colourView() const { return m_colour.get(); }

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int) override {}
    void brightnessTick();

private:
    void showStep();
    void loadImage(const char *baseName);
    static int readBrightness(int fallback);
    static void writeBrightness(int value);

    // Top-level windows: no parent deletes them.
    std::unique_ptr<QLabel> m_image;
    std::unique_ptr<QLabel> m_colour;
    QTimer *m_brightnessTimer;
    QImage m_loaded;
    int m_step = 1;
    int m_level = 7;
    int m_direction = 1;
    int m_savedBrightness = 0;
};
