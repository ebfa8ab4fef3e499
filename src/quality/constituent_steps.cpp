#include "quality/constituent_steps.h"
#include "state/run_state.h"
