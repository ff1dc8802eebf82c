// The texts of the localisation keys in the current language. A key's text is one
// std::string allocated once; a language switch overwrites it in place, so a pointer from
// value() stays valid for the program's life and always shows the current language.
#pragma once

#include <map>
#include <memory>
#include <string>

class Localization {
public:
    // The table, made on first use from the run root's /etc/quillon/loc_eng.yaml. When that
    // file cannot be read the error line names it, the YAML exception reaches the caller
    // and the next call tries again.
    static Localization &instance();

    // Adds the pairs of a flat YAML map (key: text); a key already in the table keeps its
    // first text. Throws YAML::Exception for a file that cannot be read or converted.
    void load(const std::string &path);
    // Overwrites the texts of the keys the table has with those of another file; a key the
    // table lacks is logged and skipped. A file that cannot be read or converted is logged
    // and leaves every text as it was; false then.
    bool reload(const std::string &path);
    // The text of a key written with a four-character prefix ("loc.allContacts"): null,
    // silently, when nothing follows the prefix, and after "Value not found: %s" when the
    // table lacks the key. Holders keep the pointer, never its c_str() across a reload.
    const std::string *value(const std::string &key) const;
    // A copy of the text, or of fallback when the key is not found.
    std::string text(const std::string &key, const std::string &fallback) const;

private:
    Localization() = default;

    std::map<std::string, std::unique_ptr<std::string>> m_texts;
};
