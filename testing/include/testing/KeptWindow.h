// The last picture of an X client's top-level window, kept after the client is gone: the
// display's top-level windows are redirected automatically (the display still shows them)
// and the held window's pixmap is named, which outlives the window. Lets a test read what a
// program showed last before it ended, without racing its exit.
#ifndef TESTING_KEPT_WINDOW_H
#define TESTING_KEPT_WINDOW_H

#include <QImage>

#include <memory>
#include <string>

namespace phone_test {

class KeptWindow {
public:
    // Opens display (":N") and redirects its top-level windows; ok() false when it cannot.
    explicit KeptWindow(const std::string &display);
    ~KeptWindow();
    KeptWindow(const KeptWindow &) = delete;
    KeptWindow &operator=(const KeptWindow &) = delete;

    bool ok() const;
    // Holds the mapped top-level window of that size; call once it shows and before the
    // client ends. False when there is none.
    bool hold(int width, int height);
    // The held window's last content; null before hold.
    QImage image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace phone_test

#endif
