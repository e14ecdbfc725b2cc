#include "init.hpp"
#include "recording_display.hpp"

#include <gtest/gtest.h>
