#pragma once
// Runs a probe under a generous upper limit that exists only to catch a hang: a call
// still running then fails the test and ends the program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <utility>

namespace quillmora::testing {

template <class F>
auto boundedCall(F call, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto future = std::async(std::launch::async, std::move(call));
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the call was still running after " << limit.count() << " s";
        std::abort();
    }
    return future.get();
}

}  // namespace quillmora::testing
