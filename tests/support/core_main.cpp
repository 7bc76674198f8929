#include <gtest/gtest.h>

#include <QCoreApplication>

// Core tests run coroutines and sockets, so they need an application object and its event loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
