// In-process engine against the ACS double: a context with a pattern fixture and a test data
// model, the trace on the run root's console file, time waits divided by 1000.
#ifndef TR069_TESTS_ENGINE_FIXTURE_H
#define TR069_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "acs_double.h"
#include "cwmp/cwmp.h"
#include "model/pattern.h"
#include "test_data_model.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"

namespace tr069_test {

inline std::string fixturePath(const std::string &name)
{
    return phone_test::sourcePath("tr069/tests/fixtures/") + name;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TESSALY_TEST_TIME_DIVISOR", "1000", 1);
        root = phone_test::RunRoot::shared().path();
        mkdir((root + "/dev").c_str(), 0755);
        trace_configure(1, "Console", "15");
        ctx = cwmp_context_new("lo");
        ASSERT_NE(nullptr, ctx);
        ctx->pattern_root = pattern_load(fixturePath("engine.pattern").c_str());
        cwmp_set_data_model(ctx, &dm.table);
        cwmp_set_device_id(ctx, "Zonmar", "5E0D2A", "ZD-270P", "SN0001");
        acs = std::make_unique<AcsDouble>(root + "/tmp");
    }

    void TearDown() override
    {
        acs.reset();
        cwmp_free(ctx);
    }

    // Starts the double and points the context at its first listener.
    void startAcs(const std::string &settings)
    {
        ASSERT_TRUE(acs->start(settings));
        ASSERT_EQ(0, cwmp_set_acs_url(ctx, acs->url().c_str()));
    }

    int runSession()
    {
        cwmp_session_lock(ctx);
        int r = cwmp_run_session(ctx);
        cwmp_session_unlock(ctx);
        return r;
    }

    std::string log() const { return phone_test::readFile(root + "/dev/console"); }

    std::string root;
    CwmpContext *ctx = nullptr;
    TestDataModel dm;
    std::unique_ptr<AcsDouble> acs;
};

}  // namespace tr069_test

#endif
