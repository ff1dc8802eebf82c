// Screenshots kept as test artefacts: a widget's own grab (QWidget::grab renders it now; a
// screen grab can show the state one paint behind) and an Xvfb framebuffer file, as PNG.
#ifndef TESTING_SCREENSHOTS_H
#define TESTING_SCREENSHOTS_H

#include <string>

class QImage;
class QWidget;

namespace phone_test {

// The folder for screenshots (made on first use): $PHONE_ARTIFACT_DIR or the build tree's
// test-artifacts/<area>.
std::string artifactDir(const std::string &area);
// Saves widget's grab as <dir>/<name>.png; the file's path, "" on failure.
std::string saveScreenshot(QWidget *widget, const std::string &area, const std::string &name);
// Reads an XWD file of 24 or 32 bits per pixel in Z format (Xvfb's -fbdir framebuffer).
bool readXwd(const std::string &path, QImage *image);
// Converts an XWD framebuffer file to <dir>/<name>.png; the file's path, "" on failure.
std::string saveFramebuffer(const std::string &xwdPath, const std::string &area, const std::string &name);
// The whole picture of the X display $DISPLAY, as its server sends it; false without one.
bool readDisplay(QImage *image);
// Saves image as <dir>/<name>.png; the file's path, "" on failure.
std::string saveImage(const QImage &image, const std::string &area, const std::string &name);
// Share of pixels that differ between two pictures (1 when their sizes differ).
double pixelDifference(const QImage &a, const QImage &b);

}  // namespace phone_test

#endif
