// What the phone answered to a SIPp peer's requests, read from SIPp's message trace; and the
// line the stack logs when the engine answers a request a second time.
#ifndef VOIP_TESTS_SIPP_ANSWERS_H
#define VOIP_TESTS_SIPP_ANSWERS_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace sipp_answers {

// The value of a header of one message, without its line end ("" when absent).
inline std::string header(const std::string &message, const std::string &name)
{
    size_t at = message.find("\n" + name + ":");
    if (at == std::string::npos)
        return "";
    at = message.find_first_not_of(' ', at + name.size() + 2);
    size_t end = message.find_first_of("\r\n", at);
    return message.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// One entry per request of method that the phone gave a final answer, in the order of the
// first answers: its CSeq and the statuses, "2 NOTIFY 200". A retransmitted answer counts
// once; a second, different answer to one request shows as "2 NOTIFY 200/489".
inline std::vector<std::string> final_answers(const std::string &trace, const std::string &method)
{
    std::vector<std::pair<std::string, std::vector<int>>> seen; // Call-ID and CSeq -> statuses
    std::vector<std::string> cseqs;
    const std::string received = "message received";
    for (size_t at = trace.find(received); at != std::string::npos; at = trace.find(received, at + 1)) {
        size_t start = trace.find("\n\n", at);
        if (start == std::string::npos)
            break;
        size_t end = trace.find("\n-----", start);
        std::string message = trace.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        if (message.compare(1, 8, "SIP/2.0 ") != 0)
            continue;
        int status = std::atoi(message.c_str() + 9);
        std::string cseq = header(message, "CSeq");
        if (status < 200 || cseq.size() <= method.size() ||
            cseq.compare(cseq.size() - method.size(), method.size(), method) != 0)
            continue;
        std::string key = header(message, "Call-ID") + " " + cseq;
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto &e) { return e.first == key; });
        if (it == seen.end()) {
            seen.push_back({key, {}});
            cseqs.push_back(cseq);
            it = seen.end() - 1;
        }
        if (std::find(it->second.begin(), it->second.end(), status) == it->second.end())
            it->second.push_back(status);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < seen.size(); i++) {
        std::string line = cseqs[i] + " ";
        for (size_t s = 0; s < seen[i].second.size(); s++)
            line += (s ? "/" : "") + std::to_string(seen[i].second[s]);
        out.push_back(line);
    }
    return out;
}

// The stack refused an answer of the engine to a request it had already answered itself.
inline bool answered_twice(const std::string &log)
{
    return log.find("Responding to a Non-Existing Request") != std::string::npos;
}

}  // namespace sipp_answers

#endif
