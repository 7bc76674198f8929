// The route trace over real hops: network namespaces joined as host -- r1 -- r2 -- r3 -- target,
// with forwarding on in the routers (tools/netns-route.sh) and a DNS server in the host namespace
// (tools/netns-dns.sh) that knows the target's name. This program re-runs itself in the host
// namespace and traces with ICMP echo sockets and with UDP probes, by address and by name, past a
// silent router, and to a name that does not exist.
//
// RouteTraceNetns.* runs outside and sets up and removes the namespaces; RouteTraceInside.* skip
// unless run inside.

#include "base/TextPane.h"
#include "research/NameLookups.h"
#include "research/RouteTrace.h"
#include "research/TraceProbe.h"
#include "tests/support/NamespaceRun.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrela;
using namespace std::chrono_literals;

namespace {

const char kInsideVariable[] = "OSTRELA_TRACE_IN_NAMESPACE";
const QString kRouteScript = QStringLiteral(OSTRELA_SOURCE_DIR "/tools/netns-route.sh");

bool insideNamespace()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

QString hostNamespace()
{
    return qEnvironmentVariable(kInsideVariable);
}

TEST(RouteTraceNetns, TracesThroughRoutersInNamespaces)
{
    if (insideNamespace())
        GTEST_SKIP() << "already inside the namespace";
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root";
    const QString ns = QStringLiteral("ostrela-trace-%1").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(QProcess::execute(test::netnsDnsScript(), {QStringLiteral("start"), ns,
                                             QStringLiteral("--host-record=target.trace.test,10.77.4.2")}),
              0);
    const bool routed = QProcess::execute(kRouteScript, {QStringLiteral("start"), ns}) == 0;
    if (routed)
        test::runTestsInNamespace(ns, QStringLiteral("RouteTraceInside.*"), kInsideVariable, ns, 180000);
    QProcess::execute(kRouteScript, {QStringLiteral("stop"), ns});
    QProcess::execute(test::netnsDnsScript(), {QStringLiteral("stop"), ns});
    EXPECT_TRUE(routed) << "the routed namespaces could not be set up";
}

// --- inside the host namespace ------------------------------------------------------------------

const QString kReached = QStringLiteral("  Hop # 01  10.77.2.2\r\n"
                                        "  Hop # 02  10.77.3.2\r\n"
                                        "  Hop # 03  10.77.4.2\r\n"
                                        "\r\n"
                                        "Route Trace has Completed\r\n"
                                        "\r\n");

void allowPingSockets(bool allow)
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    ASSERT_TRUE(range.open(QIODevice::WriteOnly));
    range.write(allow ? "0 2147483647" : "1 0");
}

class RouteTraceInside : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideNamespace())
            GTEST_SKIP() << "runs only inside the test namespace";
        allowPingSockets(true);
    }

    QString trace(const QString &target, std::optional<TraceProbe::Method> method)
    {
        RouteTrace tracer(output, lookups, [method](QString *whyNot) {
            return method ? TraceProbe::open(*method, whyNot) : TraceProbe::open(whyNot);
        });
        tracer.hopWait = 1500ms;
        test::runTask(tracer.traceRoute(target), 120000);
        return output.text();
    }

    TextPane output;
    SystemNameLookups lookups{5s};
};

TEST_F(RouteTraceInside, EachMethodListsTheHopsAndEndsAtTheTarget)
{
    for (const auto method : {TraceProbe::Method::IcmpEcho, TraceProbe::Method::UdpPort}) {
        EXPECT_EQ(trace(QStringLiteral("10.77.4.2"), method), QStringLiteral("Tracing Route to 10.77.4.2:\r\n\r\n") + kReached)
            << (method == TraceProbe::Method::IcmpEcho ? "ICMP" : "UDP");
    }
}

TEST_F(RouteTraceInside, TraceByNameEndsWhenTheNamesAddressAnswers)
{
    EXPECT_EQ(trace(QStringLiteral("target.trace.test"), TraceProbe::Method::UdpPort),
              QStringLiteral("Tracing Route to target.trace.test:\r\n\r\n") + kReached);
}

TEST_F(RouteTraceInside, SilentRouterGivesATimeoutAndTheTraceGoesOn)
{
    const QString ns = hostNamespace();
    ASSERT_EQ(QProcess::execute(kRouteScript, {QStringLiteral("silence"), ns, QStringLiteral("2"), QStringLiteral("on")}), 0);
    const QString text = trace(QStringLiteral("10.77.4.2"), TraceProbe::Method::IcmpEcho);
    QProcess::execute(kRouteScript, {QStringLiteral("silence"), ns, QStringLiteral("2"), QStringLiteral("off")});
    EXPECT_EQ(text, QStringLiteral("Tracing Route to 10.77.4.2:\r\n\r\n"
                                   "Tracert Timeout\r\n"
                                   "  Hop # 02  10.77.3.2\r\n"
                                   "  Hop # 03  10.77.4.2\r\n"
                                   "\r\n"
                                   "Route Trace has Completed\r\n"
                                   "\r\n"));
}

TEST_F(RouteTraceInside, UnknownNameIsNotTraced)
{
    EXPECT_EQ(trace(QStringLiteral("nosuch.trace.test"), std::nullopt),
              QStringLiteral("Cannot trace the route to nosuch.trace.test: it has no IPv4 address.\r\n"));
}

TEST_F(RouteTraceInside, PingSocketsWhereAllowedElseUdp)
{
    QString whyNot;
    allowPingSockets(false);
    auto probe = TraceProbe::open(&whyNot);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->method(), TraceProbe::Method::UdpPort);
    EXPECT_FALSE(TraceProbe::open(TraceProbe::Method::IcmpEcho, &whyNot));
    EXPECT_TRUE(whyNot.contains(QLatin1String("ICMP"))) << whyNot.toStdString();
    EXPECT_EQ(trace(QStringLiteral("10.77.4.2"), std::nullopt), QStringLiteral("Tracing Route to 10.77.4.2:\r\n\r\n") + kReached);
    allowPingSockets(true);
    probe = TraceProbe::open(&whyNot);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->method(), TraceProbe::Method::IcmpEcho);
}

TEST_F(RouteTraceInside, UnreachableNetworkStopsWithOneLine)
{
    // 192.0.2.1 has no route in the host namespace: the first send fails at once.
    EXPECT_EQ(trace(QStringLiteral("192.0.2.1"), TraceProbe::Method::UdpPort),
              QStringLiteral("Tracing Route to 192.0.2.1:\r\n\r\nTracert stopped: Network is unreachable\r\n"));
}

} // namespace
