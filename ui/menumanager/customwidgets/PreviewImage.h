// A picture over the whole display until any key: the image chooser shows a background or
// screen-saver picture with it before the user picks one. It holds the keyboard while shown,
// so no key reaches the screen below. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

class MenuWindow;

class PreviewImage : public QWidget {
    Q_OBJECT
public:
    // A hidden child of window, of its size now.
    explicit PreviewImage(MenuWindow *window);
    ~PreviewImage() override;

    // The picture of the next show; it is read at each paint.
    void setImagePath(const QString &path);
    QString imagePath() const { return m_path; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void returnKeyboard();

    MenuWindow *m_window;
    QString m_path;
};
