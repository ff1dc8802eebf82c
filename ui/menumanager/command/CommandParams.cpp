// The "Params" text of a function key.
#include "menumanager/command/CommandParams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/customwidgets/BaseFuncButton.h"

namespace {
// Turns a key's "Params" text into label, number, account and a list of further items. load
// fetches the text and hands it to parse, which resets the fields before it fills them, so nothing
// of an earlier text survives. other and otherInt then search the remaining items by name.
const char kLogSource[] = "menumanager/command/CommandParams";
const int kAccounts = 8;

// The UTF-8 text cut to max bytes, never inside a character.
QString cutUtf8(const std::string &text, int max)
{
    if (static_cast<int>(text.size()) <= max)
        return QString::fromStdString(text);
    size_t end = max;
    // A byte of the form 10xxxxxx continues a character. With max 255 and a two-byte character at
    // offsets 254 and 255, end steps back to 254 and the whole character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromStdString(text.substr(0, end));
}
}  // namespace

bool CommandParams::toInt(const std::string &text, int &out)
{
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE would otherwise be taken for an overflow
    // of this number.
    errno = 0;
    const long value = strtol(begin, &end, 10);
    // The INT limits matter where long has 64 bits. "12ab" gives 12, "ab" fails, and on failure
    // out keeps its value.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool CommandParams::load(const QVector<BaseFuncButton *> &buttons, const char *errorMessage, MissingParams missing)
{
    if (buttons.isEmpty()) {
        ULOG_WARNING("Buttons list is empty");
        return false;
    }
    std::string text;
    try {
        text = RConfiguration::instance().getString(buttons.first()->configNode(), "Params");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        // With ParseEmpty the text is still empty here, so the parse below only resets the fields.
        if (missing == KeepValues)
            return false;
    }
    parse(text, errorMessage);
    return true;
}

void CommandParams::parse(const std::string &text, const char *errorMessage)
{
    label.clear();
    number.clear();
    account = -1;
    m_others.clear();
    size_t start = 0;
    // For "Account=2,Number=100" start goes from 0 to 10 and then to 21, past the size of 20,
    // which ends the loop. An empty text gives one item without "=", which is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "Account") {
            int parsed;
            // A bad item leaves an earlier account standing: "Account=2,Account=x" keeps 2.
            if (!toInt(value, parsed)) {
                ULOG_ERROR("%s", errorMessage);
                continue;
            }
            account = parsed;
        } else if (key == "Number") {
            number = cutUtf8(value, kMaxNumberBytes);
        } else if (key == "Label") {
            label = QString::fromStdString(value);
        } else {
            m_others.append({QString::fromStdString(key), QString::fromStdString(value)});
        }
    }
    // Checked after the loop, so only the last converted account counts: "Account=2,Account=9"
    // ends as -1, not as 2.
    if (account != -1 && (account < 1 || account > kAccounts)) {
        ULOG_ERROR("Account %d of the key is not 1 to %d: the key is inert", account, kAccounts);
        account = -1;
    }
}

int CommandParams::otherInt(const QString &key, int fallback, const char *errorMessage) const
{
    // The last item of the key counts, as for other().
    const QString *text = nullptr;
    for (const auto &item : m_others)
        if (item.first == key)
            text = &item.second;
    if (!text)
        return fallback;
    int value;
    if (!toInt(text->toStdString(), value)) {
        ULOG_ERROR("%s", errorMessage);
        return fallback;
    }
    return value;
}

// Gives an empty string both for an absent item and for one with an empty value.
QString CommandParams::other(const QString &key) const
{
    QString value;
    for (const auto &item : m_others)
        if (item.first == key)
            value = item.second;
    return value;
}
