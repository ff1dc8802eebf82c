// PutConfigGet through the broker thread to sim-configd and back, beside a direct eGet of the
// same node by a bus client, in the same run: medians and their ratio.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client/ipc.h"
#include "phone/config_codec.h"
#include "phone/config_object.h"
#include "phone/parley.h"
#include "testing/BrokerProcess.h"
#include "testing/BusClient.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using clock_type = std::chrono::steady_clock;

// Takes its samples by value, so the sort leaves the caller's vector in order. An even count
// yields the upper of the two middle values: 300 samples give index 150. The vector must not be
// empty.
static double median_us(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main()
{
    const int rounds = 300;
    const char *node = "config.System.TR069";
    std::string root = phone_test::RunRoot::shared().path();
    phone_test::RunRoot::shared().make("/etc/config");
    phone_test::writeFile(root + "/etc/config/phone.conf",
                          phone_test::readFile(phone_test::sourcePath("sim/config/default.conf")));
    phone_test::BrokerProcess broker;
    if (!broker.start()) {
        fprintf(stderr, "broker did not start\n");
        return 1;
    }
    phone_test::ChildProcess configd;
    // The result of start is not looked at here; a daemon that never came up shows in the poll
    // below as no answer.
    configd.start({phone_test::buildPath("sim/configd/sim-configd")}, root + "/var/log/configd.out");

    // Direct: a bus client as module 9 sends the eGet and reads the answer.
    phone_test::BusClient cli(9);
    if (!cli.connect(broker.socketPath(9))) {
        fprintf(stderr, "bus client did not connect\n");
        return 1;
    }
    // Encoded once and sent unchanged both in the poll and in every timed round.
    std::vector<uint8_t> ask = config_codec_encode(eGet, {{std::string(node), std::nullopt, std::nullopt}});
    // sim-configd serves once it is connected: ask until it answers.
    bool up = false;
    // At most 50 asks. The inner loop goes on reading after the first answer until a receive comes
    // back empty, so late replies to earlier asks are drained rather than taken for the reply to
    // the first timed one.
    for (int i = 0; i < 50 && !up; i++) {
        cli.send(1, ask);
        phone_test::BusFrame f;
        while (phone_test::recvFrame(cli.fd(), &f, 100))
            up = up || (!f.payload.empty() && f.payload[0] == eResponse);
    }
    if (!up) {
        fprintf(stderr, "sim-configd does not answer\n");
        return 1;
    }
    std::vector<double> direct;
    // 320 passes, of which the first 20 are a warm-up and go unrecorded, leaving 300 samples.
    for (int i = 0; i < rounds + 20; i++) {
        auto t0 = clock_type::now();
        cli.send(1, ask);
        phone_test::BusFrame f;
        // Other frames may arrive in between; they are skipped, and the time spent on them counts
        // towards the round trip.
        do {
            if (!phone_test::recvFrame(cli.fd(), &f, 5000)) {
                fprintf(stderr, "no answer from sim-configd\n");
                return 1;
            }
        } while (f.payload.empty() || f.payload[0] != eResponse);
        if (i >= 20)
            direct.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }

    // Through Tessaly's broker thread, as module 11.
    static const uint8_t groups[] = {0x81};
    // The identity and groups are set before the peer starts, and the peer gets time to become
    // ready before the first request is queued.
    InitLibParams(11, groups, 1, "/var/run/tr069.sock");
    ModulePeerStart();
    ModulePeerWaitReady(5000);
    ipc_thread_start();
    std::vector<double> queued;
    for (int i = 0; i < rounds + 20; i++) {
        // Each round gets a fresh object, created before the clock starts and freed after it is
        // read, so neither cost is in the figure.
        config_object *obj = create_config_object(0);
        auto t0 = clock_type::now();
        config_object *r = PutConfigGet(node, obj);
        double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
        free_config_object(obj);
        // The result is only compared with null, since obj has already been freed.
        if (!r) {
            fprintf(stderr, "PutConfigGet failed\n");
            return 1;
        }
        if (i >= 20)
            queued.push_back(us);
    }
    // Stopped in reverse order of starting: the thread that uses the peer, then the peer, then the
    // daemon.
    ipc_thread_stop();
    ModulePeerStop();
    configd.stop();

    double d = median_us(direct), q = median_us(queued);
    printf("direct eGet round trip:      median %8.1f us (%d rounds)\n", d, rounds);
    printf("PutConfigGet (broker thread): median %8.1f us (%d rounds)\n", q, rounds);
    // The target is only printed; the exit status stays 0 whatever the ratio. Medians of 300 and
    // 150 us would give 2.00.
    printf("ratio PutConfigGet / direct:  %.2f (target: at most 3)\n", q / d);
    return 0;
}
