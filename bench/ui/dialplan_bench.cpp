// The dial-plan engine's cost per key: a 12-digit number typed key by key over a plan of 50
// routes, beside matching every route from scratch with std::regex after each key (the same
// patterns written as regular expressions). Usage: quillon_dialplan_bench [numbers]
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "configmanager/RConfiguration.h"
#include "dialplan/Dialplan.h"

namespace {

const int kRoutes = 50;
const char kNumber[] = "125456789012";

double nowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Route i takes two digits, a third from i % 10 up, then ten more digits and any tail: no
// 12-digit number completes a route, so every key keeps the engine collecting.
std::string planText(std::vector<std::regex> &regexes)
{
    std::string plan = "(";
    for (int i = 0; i < kRoutes; ++i) {
        const char from = static_cast<char>('0' + i % 10);
        plan += std::string(i ? "|" : "") + "XX[" + from + "-9]XXXXXXXXXX.";
        regexes.emplace_back(std::string("[0-9][0-9][") + from + "-9][0-9]{10}[0-9]*");
    }
    return plan + ")";
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int numbers = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::string node = "config.VoIP.Accounts.Account1";
    std::vector<std::regex> regexes;
    RConfiguration &store = RConfiguration::instance();
    store.setValue(node + ".Common", "Enable", "true");
    store.setValue(node + ".SIP.Proxy.Common", "ProxyServerMode", "outbound");
    store.setValue(node + ".Dialplan", "regexp", planText(regexes));
    Dialplan plan(1);
    if (plan.routes().size() != kRoutes) {
        fprintf(stderr, "the plan compiled to %zu routes\n", plan.routes().size());
        return 1;
    }

    const std::string number = kNumber;
    const int keys = numbers * static_cast<int>(number.size());
    size_t kept = 0;
    double start = nowUs();
    for (int n = 0; n < numbers; ++n) {
        for (size_t k = 1; k <= number.size(); ++k)
            plan.analyzeNumber(number.substr(0, k));
        kept += plan.candidates().size();
        plan.reset();
    }
    const double ours = (nowUs() - start) / keys;

    size_t matched = 0;
    start = nowUs();
    for (int n = 0; n < numbers; ++n) {
        for (size_t k = 1; k <= number.size(); ++k) {
            const std::string typed = number.substr(0, k);
            for (const std::regex &re : regexes)
                matched += std::regex_match(typed, re);
        }
    }
    const double naive = (nowUs() - start) / keys;

    printf("dial plan of %d routes, a %zu-digit number key by key, %d numbers (%zu candidates left, %zu regex hits)\n",
           kRoutes, number.size(), numbers, kept / numbers, matched);
    printf("%24s %14s %8s\n", "Dialplan::analyzeNumber", "std::regex", "ratio");
    printf("%18.2f us/key %9.2f us/key %7.2fx\n", ours, naive, ours / naive);
    return 0;
}
