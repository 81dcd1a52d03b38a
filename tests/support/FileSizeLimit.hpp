#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

// While it lives, a write past `bytes` into any file fails (a limit that
// holds for root too, unlike permissions), with SIGXFSZ ignored so the write
// reports the failure instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        EXPECT_TRUE(ok_) << "the file-size limit could not be set";
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool ok_ = false;
};
