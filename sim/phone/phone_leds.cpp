/* The board's LEDs and function keys, read from the run root's LED driver file and tree file. */
#include "phone_leds.h"

#include <ctype.h>

#include <fstream>
#include <map>
#include <sstream>

#include "phone_tree.h"

namespace {

const char kDriver[] = "/proc/kb_led";
// Ends in "F" without a number, so as a prefix it takes in all the function keys' nodes, and its
// length is what gets cut off to leave the key number.
const char kButtons[] = "config.UserInterface.Buttons.F";

// The driver's channels of the LEDs beside the keys (-1: no red element).
const struct {
    const char *name;
    int green, red;
} kBoardLeds[] = {{"system", 25, 24}, {"message", 4, -1}, {"headset", 5, -1}, {"mute", 6, -1}, {"handsfree", 7, -1}};

// The driver's green and red channels of the keys F5 to F14.
const struct {
    int key, green, red;
} kKeys[] = {{5, 16, 17}, {6, 18, 19}, {7, 20, 21}, {8, 22, 23}, {9, 8, 9},
             {10, 10, 11}, {11, 12, 13}, {12, 14, 15}, {13, 0, 1}, {14, 2, 3}};

// Indexed by the mode digit, so the order matters; led_text also reaches into it for the red
// channel's values 5 to 7.
const char *const kModes[] = {"off", "steady", "slow blink", "blink", "fast blink"};

bool read_file(const std::string &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// The last value written to each channel. The program appends "<channel> <mode>" texts
// without separator; a mode is one digit.
std::map<int, int> channel_values(const std::string &text)
{
    // Later pairs overwrite earlier ones. "25 14 2" reads as channel 25 mode 1, then channel 4
    // mode 2: taking exactly one digit as the mode is what splits "14".
    std::map<int, int> values;
    size_t i = 0;
    while (i < text.size()) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) {
            i++;
            continue;
        }
        int channel = 0;
        // Stopping once the number reaches 1000 keeps a long run of digits from overflowing the
        // int.
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) && channel < 1000)
            channel = channel * 10 + (text[i++] - '0');
        // A pair cut short or malformed ends the reading; the values gathered before it still
        // count.
        if (i + 1 >= text.size() || text[i] != ' ' || !isdigit(static_cast<unsigned char>(text[i + 1])))
            break;
        values[channel] = text[i + 1] - '0';
        i += 2;
    }
    return values;
}

std::string led_text(int green, int red)
{
    // Red values 5 to 7 stand for both colours alternating, whatever green holds: 5 gives
    // kModes[2], "slow blink", and 7 gives "fast blink".
    if (red >= 5 && red <= 7)
        return std::string("green and red by turns, ") + kModes[red - 3];
    auto mode = [](int m) { return m >= 0 && m <= 4 ? std::string(kModes[m]) : "mode " + std::to_string(m); };
    // With both elements lit, green's mode speaks for the pair and red's is not shown.
    if (green && red)
        return "yellow, " + mode(green);
    if (green)
        return "green, " + mode(green);
    if (red)
        return "red, " + mode(red);
    return "off";
}

}  // namespace

int phone_leds_lines(const std::string &root, std::string *lines, std::string *why)
{
    phone_tree_nodes buttons;
    if (phone_tree_read(root, kButtons, &buttons, why) != 0)
        return -1;
    // Function and Params by key number.
    std::map<int, std::map<std::string, std::string>> keys;
    for (const auto &node : buttons) {
        // sizeof counts the terminating zero, hence the -1: "config.UserInterface.Buttons.F7"
        // leaves "7".
        const std::string number = node.first.substr(sizeof kButtons - 1);
        // Deeper nodes and other names starting with F are passed over here, and the two-digit
        // limit keeps std::stoi from throwing.
        if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        keys[std::stoi(number)] = node.second;
    }
    std::string driver;
    // The result is ignored on purpose of the output: without a driver file the text stays empty,
    // each channel reads as 0 and the LEDs show as off.
    read_file(root + kDriver, &driver);
    const std::map<int, int> values = channel_values(driver);
    auto value = [&](int channel) {
        auto it = values.find(channel);
        return it == values.end() ? 0 : it->second;
    };
    std::string out;
    for (const auto &led : kBoardLeds)
        out += std::string("  ") + led.name + " LED: " + led_text(value(led.green), led.red < 0 ? 0 : value(led.red)) + "\n";
    std::string keyLines;
    for (const auto &k : kKeys) {
        // operator[] gives a key without a node an empty map, so Function and Params read as empty
        // strings below.
        auto &params = keys[k.key];
        const std::string function = params["Function"];
        const std::string led = led_text(value(k.green), value(k.red));
        if (function.empty() && led == "off")
            continue;
        keyLines += "  key F" + std::to_string(k.key) + " " + (function.empty() ? "without function" : function);
        if (!params["Params"].empty())
            keyLines += " " + params["Params"];
        keyLines += ": LED " + led + "\n";
    }
    *lines = out + (keyLines.empty() ? "  no function key\n" : keyLines);
    return 0;
}
