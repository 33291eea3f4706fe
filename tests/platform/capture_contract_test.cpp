// The wave-input contract on the headless device: the test feeds the bytes.
#include <gtest/gtest.h>

#include "platform/headless_audio.h"
#include "tests/support/capture_contract.h"

namespace {

// Runs each shared capture contract case on the headless device, through a source that feeds the
// bytes with FeedCapture and reports success.
class FedBytes : public contract::CaptureSource {
public:
    bool Push(const uint8_t* bytes, size_t count) override {
        platform::headless::FeedCapture(bytes, count);
        return true;
    }
};

class HeadlessCaptureContract : public ::testing::TestWithParam<contract::Case> {};

TEST_P(HeadlessCaptureContract, Holds) {
    // The device is reached through free functions, not an object, so each case first clears what
    // an earlier one fed.
    platform::headless::ResetCapture();
    FedBytes source;
    contract::Run(GetParam(), source);
}

INSTANTIATE_TEST_SUITE_P(Device, HeadlessCaptureContract, ::testing::ValuesIn(contract::Cases()),
                         contract::CaseName());

}  // namespace
