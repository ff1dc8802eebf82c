// The tone table: one block of five entries per tone country.
#include "ToneTable.h"

namespace Mirth {

namespace {
// On and off 0: continuous.
const ToneEntry kCountries[][ToneTable::kTonesPerCountry] = {
    /* Russia */ {
        {TONE_RINGTONE, 0, 0, 0},
        {TONE_DIAL, 425, 0, 0},
        {TONE_BUSY, 425, 400, 400},
        {TONE_RINGBACK, 425, 800, 3200},
        {TONE_CALL_WAITING, 425, 200, 5000},
    },
};
const int kCountryCount = sizeof(kCountries) / sizeof(kCountries[0]);
}  // namespace

const ToneEntry *ToneTable::entry(int country, int tone)
{
    if (country < 0 || country >= kCountryCount || tone < 0 || tone >= kTonesPerCountry)
        return nullptr;
    return &kCountries[country][tone];
}

const char *ToneTable::countryName(int country)
{
    return country == kCountryRussia ? "Russia" : "unknown";
}

}  // namespace Mirth
