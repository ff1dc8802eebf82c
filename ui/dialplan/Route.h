// One compiled dial-plan route: up to 50 dial positions, each a mask of the keys it takes
// and a word of repeat, substitution and dial-tone marks, plus where and how the call goes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Route {
public:
    static constexpr int kPositions = 50;
    // Mask bits: a key's bit is its index in "0123456789*#"; an insertion place takes none.
    static constexpr uint16_t kAnyDigit = 0x3FF;
    static constexpr uint16_t kInsertion = 0x8000;
    // Mod words: bits 0-7 repeat maximum (255 unbounded), 8-15 minimum, 16-23 substitution index.
    static constexpr uint32_t kUnbounded = 255;
    static constexpr uint32_t kModSubstitute = 1u << 24;
    static constexpr uint32_t kModSubEnd = 1u << 25;
    static constexpr uint32_t kModDialtone = 1u << 26;
    static constexpr uint32_t kModRepeat = 1u << 27;

    explicit Route(uint32_t id) : m_id(id) {}

    // Index of key in "0123456789*#", -1 for any other key.
    static int keyIndex(char key);

    // Each setter logs and ignores a position outside 0..49 (the dial tone one silently).
    void setDigit(int position, char key);
    void setDigitRange(int position, char first, char last);
    void setModDialtone(int position);
    void setModSubEnd(int position);
    void setModSubstitute(int position, int index, int count);
    void setModRepeat(int position, unsigned minimum, unsigned maximum);
    void addSubValue(const std::string &text) { m_prefixSubValue.push_back(text); }

    void setRegexStr(const std::string &text) { m_regexStr = text; }
    void setForbidden(bool forbidden) { m_forbidden = forbidden; }
    void setLongTimer(uint8_t seconds) { m_L = seconds; }
    void setShortTimer(uint8_t seconds) { m_S = seconds; }
    void setHost(const std::string &host) { m_host = host; }
    void setPort(uint16_t port) { m_port = port; }
    void setAccount(uint16_t account)
    {
        m_account = account;
        m_change = true;
    }
    void setCodecsPriority(const std::map<std::string, int> &codecs) { m_codecsPriority = codecs; }

    uint32_t id() const { return m_id; }
    // Position 50 always answers 0: the end of every pattern.
    uint16_t mask(int position) const { return validIndex(position) ? m_masks[position] : 0; }
    uint32_t mod(int position) const { return validIndex(position) ? m_mods[position] : 0; }
    std::array<uint16_t, kPositions + 1> masks() const { return m_masks; }
    std::array<uint32_t, kPositions + 1> mods() const { return m_mods; }
    const std::string &regexStr() const { return m_regexStr; }
    std::vector<std::string> prefixSubValue() const { return m_prefixSubValue; }
    const std::string &subValue(size_t index) const;
    // Compiled and kept; no part of the call path reads it.
    const std::map<std::string, int> &codecsPriority() const { return m_codecsPriority; }
    const std::string &host() const { return m_host; }
    uint16_t port() const { return m_port; }
    bool change() const { return m_change; }
    uint16_t account() const { return m_account; }
    bool isPickup() const { return m_isPickup; }
    uint8_t longTimer() const { return m_L; }
    uint8_t shortTimer() const { return m_S; }
    bool forbidden() const { return m_forbidden; }

    // Readers of a mod word.
    static bool repeats(uint32_t mod) { return mod & kModRepeat; }
    static unsigned repeatMin(uint32_t mod) { return (mod >> 8) & 0xFF; }
    static unsigned repeatMax(uint32_t mod) { return mod & 0xFF; }
    static unsigned subIndex(uint32_t mod) { return (mod >> 16) & 0xFF; }

private:
    static bool validIndex(int position) { return position >= 0 && position <= kPositions; }
    static bool writable(int position) { return position >= 0 && position < kPositions; }

    uint32_t m_id;
    std::array<uint16_t, kPositions + 1> m_masks{};
    std::array<uint32_t, kPositions + 1> m_mods{};
    std::string m_regexStr;
    std::vector<std::string> m_prefixSubValue;
    std::map<std::string, int> m_codecsPriority;
    std::string m_host;
    uint16_t m_port = 0;
    bool m_change = false;
    uint16_t m_account = 1;
    bool m_isPickup = false;
    uint8_t m_L = 0;
    uint8_t m_S = 0;
    bool m_forbidden = false;
};
