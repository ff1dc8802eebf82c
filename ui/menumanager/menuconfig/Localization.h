// The texts of the localisation keys ("loc." and the key) in the current language. Text
// pointers stay valid for the program's life: a reload rewrites them in place.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class Localization {
public:
    static Localization &instance();

    // Reads a flat YAML map (key: text); false when the file cannot be read.
    bool load(const std::string &path);
    // Replaces the text of every known key with the new file's text; new keys are added.
    bool reload(const std::string &path);
    // The text of "loc.<key>", or null after "Value not found: %s".
    const char *value(const std::string &key) const;
    // The text, or fallback when the key is missing.
    std::string text(const std::string &key, const std::string &fallback) const;

private:
    Localization() = default;
    bool read(const std::string &path, std::map<std::string, std::string> *out) const;
    void store(const std::string &key, const std::string &text);

    // Each text lives in a buffer of its own; a longer text on reload gets a new buffer and
    // the old one is kept, so a held pointer never dangles.
    struct Text {
        std::unique_ptr<char[]> buffer;
        size_t capacity = 0;
    };
    std::map<std::string, Text> m_texts;
    std::vector<std::unique_ptr<char[]>> m_retired;
};
