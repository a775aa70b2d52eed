#include "tool/progress.h"

#include <gtest/gtest.h>

namespace {}  // namespace
