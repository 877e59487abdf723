#pragma once
#include "platform/OsFacts.h"

#include <gtest/gtest.h>

// Tests that replace the system's facts put the real ones back, whatever they assert.
class OsFactsFixture : public ::testing::Test {
protected:
    void TearDown() override { platform::setOsFactsOverride({}); }
};
