// Localisation tables from the YAML files of /etc/quillon.
#include "menumanager/menuconfig/Localization.h"

#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {

const char kLogSource[] = "menumanager/menuconfig/Localization";
const char kEnglish[] = "/etc/quillon/loc_eng.yaml";
const size_t kPrefix = 4;  // "loc."

// yaml-cpp gives "null" for a null value; a text that no screen should show.
std::string text(const YAML::Node &value)
{
    if (!value.IsScalar())
        throw YAML::TypedBadConversion<std::string>(value.Mark());
    return value.Scalar();
}

// The pairs of a file in document order (a repeated key appears twice). Throws.
std::vector<std::pair<std::string, std::string>> readPairs(const std::string &path)
{
    const YAML::Node root = YAML::LoadFile(path);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &entry : root)
        pairs.emplace_back(text(entry.first), text(entry.second));
    return pairs;
}

}  // namespace

Localization &Localization::instance()
{
    // Not a function-local static of the object: a failed first load must leave nothing
    // behind, so that the next call tries again.
    static Localization *table = nullptr;
    if (!table) {
        std::unique_ptr<Localization> fresh(new Localization);
        const std::string path = phone_path(kEnglish);
        try {
            fresh->load(path);
        } catch (const YAML::Exception &e) {
            ULOG_ERROR("Cannot load the localisation file %s: %s", path.c_str(), e.what());
            throw;
        }
        table = fresh.release();
    }
    return *table;
}

void Localization::load(const std::string &path)
{
    for (auto &pair : readPairs(path)) {
        auto it = m_texts.find(pair.first);
        if (it != m_texts.end()) {
            ULOG_ERROR("Key(%s) already exists. Old value: %s, new value: %s. Ignore add", pair.first.c_str(),
                       it->second->c_str(), pair.second.c_str());
            continue;
        }
        m_texts.emplace(pair.first, std::unique_ptr<std::string>(new std::string(std::move(pair.second))));
    }
}

bool Localization::reload(const std::string &path)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    try {
        pairs = readPairs(path);
    } catch (const YAML::Exception &e) {
        // The phone keeps the language it shows rather than leaving the window half-built.
        ULOG_ERROR("Cannot load the localisation file %s: %s", path.c_str(), e.what());
        return false;
    }
    for (auto &pair : pairs) {
        auto it = m_texts.find(pair.first);
        if (it == m_texts.end()) {
            ULOG_ERROR("Error In Loc File:");
            ULOG_ERROR("Key %s not found", pair.first.c_str());
            continue;
        }
        *it->second = std::move(pair.second);
    }
    return true;
}

const std::string *Localization::value(const std::string &key) const
{
    if (key.size() <= kPrefix)
        return nullptr;
    const std::string bare = key.substr(kPrefix);
    auto it = m_texts.find(bare);
    if (it == m_texts.end()) {
        ULOG_ERROR("Value not found: %s", bare.c_str());
        return nullptr;
    }
    return it->second.get();
}

std::string Localization::text(const std::string &key, const std::string &fallback) const
{
    const std::string *t = value(key);
    return t ? *t : fallback;
}
