// GetParameterValues in-process over the default tree: expansion, value fetch and SOAP
// serialisation per parameter for scopes of growing size, beside the serialisation alone of a
// prepared list of as many ParameterValueStructs; heap before and after each exchange.
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "cwmp_H.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "model/pattern.h"
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

using clock_type = std::chrono::steady_clock;

// File scope because the vd_fetch callback receives nothing but a name; build_device fills the
// list before it installs the callback.
static std::vector<config_item> monitoring_items;

// Sends the items through the wire codec as a response and loads the bytes into a new object, so
// the benchmark's objects are built from an encoded payload. The caller owns the result and
// releases it with free_config_object.
static config_object *load(const std::vector<config_item> &items)
{
    std::vector<uint8_t> payload = config_codec_encode(eResponse, items);
    config_object *obj = create_config_object(0);
    obj->load(obj, payload.data(), (uint32_t)payload.size());
    obj->postLoad(obj);
    return obj;
}

// Ignores the requested name and encodes and loads the whole list again at each call. A fetch that
// happens inside a timed exchange therefore counts towards its time.
static config_object *monitoring_fetch(const char *)
{
    return load(monitoring_items);
}

static void build_device()
{
    std::vector<config_item> config;
    std::istringstream in(phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find(' ');
        if (line.empty() || line[0] == '#' || a == std::string::npos)
            continue;
        // Only the first two spaces separate fields, so a value may contain spaces: "Monitoring.X
        // Key a b" has a = 12 and b = 16, giving "Monitoring.X", "Key" and "a b". Without a second
        // space, b is npos, which as a length takes the rest of the line, and the value is empty.
        size_t b = line.find(' ', a + 1);
        config_item item{line.substr(0, a), line.substr(a + 1, b == std::string::npos ? b : b - a - 1),
                         b == std::string::npos ? "" : line.substr(b + 1)};
        (line.rfind("Monitoring", 0) == 0 ? monitoring_items : config).push_back(item);
    }
    // Installed before the virtual configuration is created, so a fetch made during its set-up
    // already finds the parsed items.
    vd_fetch = monitoring_fetch;
    config_object *c = load(config), *m = load(monitoring_items);
    virtual_cfg_create();
    virtual_cfg_init(c, m);
    free_config_object(c);
    free_config_object(m);
}

static size_t heap_in_use()
{
    // Bytes in allocated blocks as the allocator counts them, not resident memory.
    return mallinfo2().uordblks;
}

static void serialise(struct soap *out, cwmp__ParameterValueStruct *pv, int n)
{
    // The response points at the caller's array instead of copying it, so pv must stay valid until
    // the write returns.
    cwmp__GetParameterValuesResponse r;
    r.ParameterList.__ptrParameterValueStruct = pv;
    r.ParameterList.__size = n;
    soap_write_cwmp__GetParameterValuesResponse(out, &r);
}

/* One exchange: names walk, values and serialisation, then the same count serialised alone.
 * Every temporary is gone when it returns. The number of parameters. */
static int exchange(CwmpContext *ctx, DataModel *dm, struct soap *out, const char *scope, std::vector<double> *us,
                    std::vector<double> *base_us)
{
    auto t0 = clock_type::now();
    std::deque<PatternName> names;
    pattern_get_names(ctx, scope, &names, 100);
    std::vector<cwmp__ParameterValueStruct> pv;
    for (const PatternName &name : names) {
        // The walk can also yield nodes that are not parameters; they carry no value here, so the
        // count returned may be below names.size().
        if (name.node->kind != PATTERN_PARAMETER)
            continue;
        char *v = nullptr;
        dm->getParameterValue(dm, name.name.c_str(), name.node->line, &v);
        cwmp__ParameterValueStruct one;
        // The copy belongs to the context's temporaries and stays valid until cwmp_temp_free_all
        // below.
        one.Name = cwmp_temp_strdup(ctx, name.name.c_str());
        one.Value.__item = v;
        one.Value.xsi__type = (char *)pattern_type_name(name.node->type);
        pv.push_back(one);
    }
    serialise(out, pv.data(), (int)pv.size());
    us->push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    // The baseline: a prepared list of as many structures, serialised alone.
    std::vector<cwmp__ParameterValueStruct> prepared(pv);
    // Started after the vector copy, so only serialisation is timed. That copy is shallow: both
    // lists share the name and value pointers, so the temporaries may be freed only after this
    // second pass.
    auto t1 = clock_type::now();
    serialise(out, prepared.data(), (int)prepared.size());
    base_us->push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t1).count());
    soap_end(out);
    cwmp_temp_free_all(ctx);
    return (int)pv.size();
}

int main()
{
    std::string root = phone_test::RunRoot::shared().path();
    mkdir((root + "/dev").c_str(), 0755);
    trace_configure(0, "Console", "0");
    build_device();
    CwmpContext *ctx = cwmp_context_new("lo");
    ctx->pattern_root = pattern_load(phone_test::sourcePath("tr069/pattern/zd400.pattern").c_str());
    DataModel *dm = datamodel_new();
    cwmp_set_data_model(ctx, dm);
    cwmp_publish_context(ctx);
    struct soap *out = soap_new();
    // Output goes through gSOAP's normal send path to a descriptor that discards it, so no
    // receiver slows the timing.
    out->sendfd = open("/dev/null", O_WRONLY);

    const int rounds = 20;
    const char *scopes[] = {"InternetGatewayDevice.DeviceInfo.", "InternetGatewayDevice.LANDevice.",
                            "InternetGatewayDevice."};
    double first_per_param = 0;
    for (const char *scope : scopes) {
        std::vector<double> us, base_us;
        // Reserved before the first heap reading; otherwise the growth of these result vectors
        // would show up as heap left by an exchange.
        us.reserve(rounds);
        base_us.reserve(rounds);
        int n = 0;
        long heap_growth = 0;
        for (int r = 0; r < rounds; r++) {
            size_t heap_before = heap_in_use();
            n = exchange(ctx, dm, out, scope, &us, &base_us);
            // Overwritten each round, so the figure printed is the last round's, after first-use
            // allocations have settled. Signed, because the heap may also shrink.
            heap_growth = (long)heap_in_use() - (long)heap_before;
        }
        std::sort(us.begin(), us.end());
        std::sort(base_us.begin(), base_us.end());
        // With 20 sorted samples this is index 10, the upper of the two middle values.
        double med = us[us.size() / 2], base = base_us[base_us.size() / 2];
        double per_param = n ? med / n : 0;
        // The first scope with a non-zero cost becomes the reference: if it takes 2.00 us per
        // parameter and a later one 3.00, the later ratio prints as 1.50.
        if (first_per_param == 0)
            first_per_param = per_param;
        printf("%-36s %5d parameters: %9.1f us (%.2f us/parameter), serialisation alone %8.1f us, ratio %.2f; "
               "per-parameter ratio to the smallest scope %.2f; heap after the exchange %+ld bytes\n",
               scope, n, med, per_param, base, base > 0 ? med / base : 0, first_per_param ? per_param / first_per_param : 0,
               heap_growth);
    }
    close(out->sendfd);
    soap_destroy(out);
    soap_end(out);
    soap_free(out);
    // Withdrawn before cwmp_free, so the published pointer does not outlive the context.
    cwmp_publish_context(nullptr);
    virtual_cfg_finalize();
    cwmp_free(ctx);
    free(dm);
    return 0;
}
