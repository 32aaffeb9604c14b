// A test that cannot run here (a fixture a build tool did not make, a run that needs
// root) is skipped on a developer's machine; under CI (the variable CI set) it fails,
// so that a missing tool cannot pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#define SKIP_OR_FAIL_UNDER_CI(reason)                                  \
    do {                                                               \
        if (GetEnvironmentVariableW(L"CI", nullptr, 0) != 0)           \
            FAIL() << (reason);                                        \
        GTEST_SKIP() << (reason);                                      \
    } while (0)
