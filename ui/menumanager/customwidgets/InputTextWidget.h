// A text line typed by multi-tap: repeated presses of one key within the timeout step
// through its group and the last candidate stays. Three layouts (Cyrillic, Latin, digits)
// and three letter-case modes (automatic, lower, upper), cycled by the layout key; the
// label of the step in use comes from "loc.keyboardLayoutLabels" and is published through
// changeKeyboardLayout. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "menumanager/customwidgets/InputWidget.h"

class QTimer;

namespace InputKeyHandler {
class InputKeyHandler;
class InputEngKeyHandler;
class InputRuKeyHandler;
class InputDigitHandler;
}  // namespace InputKeyHandler

class InputTextWidget : public InputWidget {
    Q_OBJECT
public:
    enum CaseMode { Automatic = 0, Lower = 1, Upper = 2 };
    enum Language { Russian = 0, English = 1 };
    // When "DigitTimeout" is missing or not a number.
    static constexpr int kDefaultTimeoutMs = 800;

    InputTextWidget(QWidget *parent, const QString &placeholder);
    ~InputTextWidget() override;

    void inputKey(char key) override;
    void backspace() override;
    void setFocus() override;
    void moveCursorLeft() override;
    void moveCursorRight() override;
    void switchKeyboardLayout() override;
    void updateLanguage() override;

    // "Language" of the interface: "RU" or "EN".
    virtual void loadLanguage();
    // "loc.keyboardLayoutLabels" split at commas; the label index back to 0.
    virtual void loadLayoutLabels();
    virtual bool isUpperCase(const char *key);
    virtual bool isSentenceStart();

    int caseMode() const { return m_caseMode; }
    int language() const { return m_language; }
    // The layout id of the handler in use.
    int layout() const;
    // The label of the step in use; empty when there are no labels.
    QString currentLabel() const;
    // A key is being stepped through.
    bool isPending() const;

public slots:
    // The multi-tap time ran out: the shown character stays.
    virtual void finishEnterSymbol();

protected:
    void hideEvent(QHideEvent *event) override;
    void resetLayout();
    // Ends a pending key now (virtually, so a password line masks it).
    void finishPending();
    void emitLayoutLabel();

    std::unique_ptr<InputKeyHandler::InputDigitHandler> m_digits;
    std::unique_ptr<InputKeyHandler::InputEngKeyHandler> m_latin;
    std::unique_ptr<InputKeyHandler::InputRuKeyHandler> m_cyrillic;
    InputKeyHandler::InputKeyHandler *m_handler;
    QTimer *m_timer;
    int m_caseMode = Automatic;
    // None until a successful read.
    int m_language = -1;
    char m_pendingKey = 0;
    std::vector<std::string> m_labels;
    int m_labelIndex = 0;

private:
    static int multiTapTimeout();
    void nextLayout();
};
