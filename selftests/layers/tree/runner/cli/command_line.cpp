#include "runner/cli/option_table.hpp"
#include "runner/color/color.hpp"
#include "runner/options.hpp"
