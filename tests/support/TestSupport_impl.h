#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace ostrela::test {

template<typename T>
T runTask(QCoro::Task<T> task, int timeoutMs)
{
    std::optional<T> result;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> &out) -> QCoro::Task<> { out = co_await std::move(t); };
    auto running = wrapper(std::move(task), result);
    const bool finished = waitUntil([&] { return result.has_value(); }, timeoutMs);
    EXPECT_TRUE(finished) << "coroutine did not finish within " << timeoutMs << " ms";
    if (!finished)
        std::abort(); // a dangling coroutine would reference this frame
    return std::move(*result);
}

} // namespace ostrela::test
