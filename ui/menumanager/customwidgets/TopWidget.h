// The headers of the call screens: the audio path and the account on the left, the title in
// the middle; the call screens add the call counter and the microphone mute on the right,
// the dial screen the silenced ringer and the microphone mute.
#pragma once

#include <string>

#include "menumanager/customwidgets/BaseTopWidget.h"

class CWAccountLabel;
class CWAudioInterface;
class CWCallCounter;
class CWMuteMic;
class CWMuteSpeaker;
class Label;

class TopWidget : public BaseTopWidget {
    Q_OBJECT
public:
    // title: a localisation key ("loc.…", the title follows the language) or a plain text.
    TopWidget(const std::string &title, QWidget *parent = nullptr);

    void updateLanguage() override;

    CWAudioInterface *audioInterface() const { return m_audio; }
    CWAccountLabel *accountLabel() const { return m_account; }
    Label *title() const { return m_title; }

protected:
    // The account label shows the current account each time the header is shown.
    void showEvent(QShowEvent *event) override;

    CWAudioInterface *m_audio;
    CWAccountLabel *m_account;
    Label *m_title;
};

class TopCallWidget : public TopWidget {
    Q_OBJECT
public:
    TopCallWidget(const std::string &title, QWidget *parent = nullptr);

    // "current/total"; hidden below two calls.
    void setCallCounter(int current, int total);
    // The account of that call (unchanged for a call the calls manager does not know).
    void updateAccountLabel(int callId);

    CWCallCounter *callCounter() const { return m_counter; }
    CWMuteMic *muteMic() const { return m_mic; }

private:
    CWCallCounter *m_counter;
    CWMuteMic *m_mic;
};

class TopDialWidget : public TopWidget {
    Q_OBJECT
public:
    TopDialWidget(const std::string &title, QWidget *parent = nullptr);

    void updateAccountLabel();

    CWMuteSpeaker *muteSpeaker() const { return m_speaker; }
    CWMuteMic *muteMic() const { return m_mic; }

private:
    CWMuteSpeaker *m_speaker;
    CWMuteMic *m_mic;
};
