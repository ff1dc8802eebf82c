// An in-process data model for unit tests: the virtual device built from fixture trees, the
// real pattern file and the binding, values read through the navigator.
#ifndef TR069_TESTS_MODEL_FIXTURE_H
#define TR069_TESTS_MODEL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "config_fixture.h"
#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "client/ipc.h"
#include "model/pattern.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"
#include "model/virtual_cfg.h"

namespace tr069_test {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        mkdir((root + "/dev").c_str(), 0755);
        trace_configure(1, "Console", "15");
        ipc_caller_wait_ms = 50; // no broker thread here: fresh reads keep the stored values
        ctx = cwmp_context_new("lo");
        ctx->pattern_root = pattern_load(phone_test::sourcePath("tr069/pattern/zd400.pattern").c_str());
        dm = datamodel_new();
        cwmp_set_data_model(ctx, dm);
        cwmp_publish_context(ctx);
    }
    void TearDown() override
    {
        cwmp_publish_context(nullptr);
        virtual_cfg_finalize();
        cwmp_free(ctx);
        free(dm);
    }
    void build(const std::vector<Item> &config, const std::vector<Item> &monitoring)
    {
        config_object *c = configFixture(config), *m = configFixture(monitoring);
        virtual_cfg_finalize();
        virtual_cfg_create();
        virtual_cfg_init(c, m);
        free_config_object(c);
        free_config_object(m);
    }
    // The value the binding gives, and whether it left a fault.
    std::string get(const std::string &path, int *fault = nullptr)
    {
        ctx->fault = {};
        char *v = nullptr;
        dm->getParameterValue(dm, path.c_str(), 0, &v);
        if (fault)
            *fault = ctx->fault.code;
        std::string out = v ? v : "(null)";
        cwmp_temp_free_all(ctx);
        return out;
    }
    std::string log() const { return phone_test::readFile(root + "/dev/console"); }

    std::string root;
    CwmpContext *ctx = nullptr;
    DataModel *dm = nullptr;
};

}  // namespace tr069_test

#endif
