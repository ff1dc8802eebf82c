// The control tool's listing of user-defined certificates turned into reply objects.
#pragma once

#include <ctime>
#include <string>

#include <rapidjson/document.h>

namespace Verano {

// Rewrites the two dates ("%b %d %H:%M:%S %Y GMT", UTC) as "%Y-%m-%dT%H:%M:%SZ" and gives
// the whole days left until notAfter (negative once expired), whether it has expired and
// whether now lies inside the validity. Either date unreadable: texts unchanged, 0, true,
// false. now is given by tests only.
void parseValidity(std::string &notBefore, std::string &notAfter, int &daysRemaining, bool &isExpired,
                   bool &isValid, std::time_t now = std::time(nullptr));

// The reply object of one listing element, members in the reply's order; single adds the
// members of the one-certificate reply.
rapidjson::Value certificateReply(const rapidjson::Value &element, bool single,
                                  rapidjson::Document::AllocatorType &allocator);

// The element's "Id" when it is an object with an integer "Id", else -1.
int listingId(const rapidjson::Value &element);

}  // namespace Verano
