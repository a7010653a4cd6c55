#include "runner/options.hpp"
#include "runner/cli/option_table.hpp"
#include "runner/color/color.hpp"
