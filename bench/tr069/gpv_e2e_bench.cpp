// A whole-tree GetParameterValues against the ACS double, end to end through the real Tessaly,
// broker and configuration daemon (in a network namespace of its own, so root only): its wall
// time beyond the wait after the line-statistics request, beside an empty session of the same
// run; the configuration requests it made; Tessaly's resident memory after 1 and 100 requests.
#include <stdio.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tessaly_run.h"
#include "testing/Deadline.h"
#include "testing/Files.h"

using namespace tr069_test;
using clock_type = std::chrono::steady_clock;

namespace {

const int total_requests = 100;

// Milliseconds from a connection request until the element was received count times.
double session_ms(TessalyRun &run, const std::string &element, size_t count)
{
    // The listener pauses a second after each connection it took: let that pass first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto start = clock_type::now();
    if (!kickConnectionRequest() ||
        !phone_test::waitFor([&] { return run.acs().receivedOf(element).size() >= count; }, 120000, 2))
        return -1;
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

long rss_kb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

}  // namespace

int main()
{
    std::string why;
    if (!TessalyRun::isolate(&why)) {
        printf("tessaly_gpv_e2e_bench: not run: %s\n", why.c_str());
        return 0;
    }
    const std::string gpv = R"({"method": "GetParameterValues", "names": ["InternetGatewayDevice."]})";
    std::string many;
    for (int i = 1; i < total_requests; i++)
        many += (many.empty() ? "" : ", ") + gpv;
    Env e;
    // Sessions: the boot one, an empty one (the baseline), one request, the other 99.
    if (!e.start(R"("sessions": [{}, {}, {"requests": [)" + gpv + R"(]}, {"requests": [)" + many + "]}]") ||
        !e.run.startTessaly() || e.run.informEvents(0).empty() ||
        !e.run.waitLog("Connection Request Thread created", 10000)) {
        printf("tessaly_gpv_e2e_bench: Tessaly did not start\n%s\n", e.run.log().c_str());
        return 1;
    }
    double empty_ms = session_ms(e.run, "Empty", 2);
    std::string configd = e.run.path("/var/log/configd.out");
    size_t asked_before = count(phone_test::readFile(configd), "eGet from module 11");
    double one_ms = session_ms(e.run, "GetParameterValuesResponse", 1);
    size_t asked = count(phone_test::readFile(configd), "eGet from module 11") - asked_before;
    std::vector<Exchange> answers = e.run.acs().receivedOf("GetParameterValuesResponse");
    size_t parameters = answers.empty() ? 0 : answers[0].items.size();
    long rss_one = rss_kb(e.run.pid());
    double many_ms = session_ms(e.run, "GetParameterValuesResponse", total_requests);
    long rss_many = rss_kb(e.run.pid());
    if (empty_ms < 0 || one_ms < 0 || many_ms < 0 || e.run.acs().receivedOf("Fault").size()) {
        printf("tessaly_gpv_e2e_bench: a session did not complete\n");
        return 1;
    }

    const double wait_ms = 2000.0 / kTimeDivisor; // the time divisor shortens it
    double beyond = one_ms - empty_ms - wait_ms;
    printf("whole tree (%zu parameters, %zu configuration requests): %.1f ms beyond the 2 s wait "
           "(session %.1f ms, empty session %.1f ms, wait %.1f ms here); target under 1000 ms\n",
           parameters, asked, beyond, one_ms, empty_ms, wait_ms);
    printf("each of the next %d requests: %.1f ms\n", total_requests - 1, (many_ms - empty_ms) / (total_requests - 1));
    printf("resident memory after 1 request %ld kB, after %d %ld kB, ratio %.3f; target within 1.10\n", rss_one,
           total_requests, rss_many, rss_one > 0 ? (double)rss_many / rss_one : 0.0);
    return 0;
}
