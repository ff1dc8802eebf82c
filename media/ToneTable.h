// The tones of each tone country: frequency and cadence of the call-progress tones.
#pragma once

#include <cstdint>

#include "BaseLevel.h"

namespace Mirth {

class ToneTable {
public:
    static constexpr int kTonesPerCountry = 5;  // Ringtone, Dial, Busy, Ringback, Call waiting
    static constexpr int kCountryRussia = 0;

    // The entry of a tone in a country, or nullptr for an unknown country or tone. The
    // Ringtone entry exists but holds no frequency: ring tones are files.
    static const ToneEntry *entry(int country, int tone);
    // "Russia" for country 0, otherwise "unknown".
    static const char *countryName(int country);
};

}  // namespace Mirth
