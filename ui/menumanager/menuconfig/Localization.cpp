// Localisation tables from the YAML files of /etc/quillon.
#include "menumanager/menuconfig/Localization.h"

#include <cstring>

#include <yaml-cpp/yaml.h>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/menuconfig/Localization";
const size_t kPrefix = 4;  // "loc."
}  // namespace

Localization &Localization::instance()
{
    static Localization *table = new Localization;
    return *table;
}

bool Localization::read(const std::string &path, std::map<std::string, std::string> *out) const
{
    try {
        YAML::Node root = YAML::LoadFile(path);
        if (!root.IsMap()) {
            ULOG_ERROR("%s: not a map of texts", path.c_str());
            return false;
        }
        for (const auto &entry : root)
            (*out)[entry.first.as<std::string>()] = entry.second.IsScalar() ? entry.second.as<std::string>() : "";
        return true;
    } catch (const YAML::Exception &e) {
        ULOG_ERROR("%s: %s", path.c_str(), e.what());
        return false;
    }
}

void Localization::store(const std::string &key, const std::string &text)
{
    Text &t = m_texts[key];
    if (!t.buffer || text.size() + 1 > t.capacity) {
        if (t.buffer)
            m_retired.push_back(std::move(t.buffer));
        t.capacity = std::max<size_t>(text.size() + 1, 64);
        t.buffer.reset(new char[t.capacity]);
    }
    memcpy(t.buffer.get(), text.c_str(), text.size() + 1);
}

bool Localization::load(const std::string &path)
{
    std::map<std::string, std::string> texts;
    if (!read(path, &texts))
        return false;
    for (const auto &t : texts)
        store(t.first, t.second);
    return true;
}

bool Localization::reload(const std::string &path)
{
    return load(path);
}

const char *Localization::value(const std::string &key) const
{
    auto it = key.size() > kPrefix ? m_texts.find(key.substr(kPrefix)) : m_texts.end();
    if (it == m_texts.end()) {
        ULOG_WARNING("Value not found: %s", key.c_str());
        return nullptr;
    }
    return it->second.buffer.get();
}

std::string Localization::text(const std::string &key, const std::string &fallback) const
{
    const char *t = value(key);
    return t ? std::string(t) : fallback;
}
