// The studies of these tests run the model through the run driver, as the
// program sets it up before a study.
#include <gtest/gtest.h>

#include "calibration/calibration.h"
#include "run/run_model.h"

namespace {

class model_runner_env : public ::testing::Environment {
public:
    void SetUp() override { set_model_runner(model_runner{run_model, last_run_failed, check_trial_files}); }
};

::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new model_runner_env);

}  // namespace
