// A 64 MiB download by the download worker's fetch beside curl fetching the same file from the
// same lighttpd in the same run: both rates and their ratio.
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "transfer/download_queue.h"
#include "testing/FileServers.h"
#include "testing/RunRoot.h"
#include "transfer/transfer.h"

static double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int main()
{
    phone_test::RunRoot dir("tessaly-download-bench", {"/http"});
    phone_test::HttpServer http(dir.path("/http"));
    std::string why = http.start("u", "p");
    if (!why.empty()) {
        fprintf(stderr, "lighttpd: %s\n", why.c_str());
        return 1;
    }
    const size_t size = 64u << 20;
    http.putFile("big.bin", std::string(size, 'b'));
    const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/big.bin";
    const std::string out = dir.path("/out.bin");

    TransferRequest r = {};
    r.type = TRANSFER_DOWNLOAD;
    transfer_set_text(&r, r.URL, url.c_str(), TF_URL);
    // Larger than a real run, so the first round replaces both; after that the fastest of three
    // rounds is kept.
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; round++) {
        // Mode w empties the file, so the size check below cannot pass on what curl left at the
        // same path the round before.
        FILE *f = fopen(out.c_str(), "w");
        auto t0 = std::chrono::steady_clock::now();
        int status = transfer_http_get(&r, fileno(f), 0);
        double s = seconds_since(t0);
        fclose(f);
        struct stat st;
        // A 200 alone is not enough: a body cut short would take less time and make the rate look
        // better than it is.
        if (status != 200 || stat(out.c_str(), &st) != 0 || (size_t)st.st_size != size) {
            fprintf(stderr, "fetch failed: %d\n", status);
            return 1;
        }
        ours = std::min(ours, s);
        // This span includes starting the curl process, whereas the worker's fetch runs inside
        // this one.
        t0 = std::chrono::steady_clock::now();
        if (!phone_test::runCommand({"curl", "-s", "-o", out, url}, 60000)) {
            fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs = std::min(theirs, seconds_since(t0));
    }
    double mib = size / 1048576.0;
    printf("download worker fetch: %.1f MiB/s\n", mib / ours);
    printf("curl:                  %.1f MiB/s\n", mib / theirs);
    // Both sides move the same bytes, so the ratio of rates is the inverse ratio of times: 0.5 s
    // against curl's 0.4 s gives 0.80, and above 1 the worker is faster.
    printf("ratio (ours / curl):   %.2f\n", theirs / ours);
    return 0;
}
