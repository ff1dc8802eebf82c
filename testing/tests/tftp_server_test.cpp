// The tests' TFTP server serves one transfer per client request, however often the client
// repeats the request while it runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/Ports.h"
#include "testing/RunRoot.h"

namespace {

// A client speaking TFTP datagram by datagram, so a test can repeat a request where it wants.
class RawClient {
public:
    explicit RawClient(int serverPort) : m_serverPort(serverPort)
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr *>(&any), sizeof(any));
    }
    ~RawClient() { close(m_socket); }

    void writeRequest(const std::string &file)
    {
        send(m_serverPort, std::string("\0\2", 2) + file + std::string("\0octet\0", 7));
    }
    void data(int block, const std::string &bytes)
    {
        send(m_transferPort, std::string{'\0', '\3', char(block >> 8), char(block & 255)} + bytes);
    }
    // Waits for the ACK of block from the transfer (the first answer's port becomes the
    // transfer's); answers from any other port are counted as other transfers. An earlier
    // block's ACK again is the server's repeat when our data was slow: skipped, as a client does.
    bool ack(int block)
    {
        std::string reply;
        while (receive(15000, reply)) {
            if (m_lastPort != m_transferPort)
                continue;
            if (reply.size() != 4 || reply[1] != 4)
                return false;
            const int acked = ((unsigned char)reply[2] << 8) | (unsigned char)reply[3];
            if (acked == block)
                return true;
            if (acked > block)
                return false;
        }
        return false;
    }
    // Takes what has arrived without waiting.
    void drain()
    {
        std::string reply;
        while (receive(0, reply)) {
        }
    }
    int otherTransfers() const { return m_otherTransfers; }

private:
    bool receive(int timeoutMs, std::string &reply)
    {
        pollfd in{m_socket, POLLIN, 0};
        if (poll(&in, 1, timeoutMs) != 1)
            return false;
        char buffer[600];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t size = recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
        reply.assign(buffer, size > 0 ? static_cast<size_t>(size) : 0);
        m_lastPort = ntohs(from.sin_port);
        if (m_transferPort < 0)
            m_transferPort = m_lastPort;
        if (m_lastPort != m_transferPort)
            ++m_otherTransfers;
        return true;
    }
    void send(int port, const std::string &datagram)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    }

    int m_socket = -1;
    int m_serverPort;
    int m_transferPort = -1;
    int m_lastPort = -1;
    int m_otherTransfers = 0;
};

// A write request repeated before the server answered (a slow answer under load), or read by the
// server only after the data was in, must not start a second transfer: once the first transfer
// has closed the file, a second one truncates it. Another client meanwhile is served.
TEST(TftpServer, ARepeatedWriteRequestLeavesTheUploadWhole)
{
    phone_test::RunRoot root("tftp-server");
    phone_test::TftpServer server(root.path("/srv"));
    ASSERT_EQ("", server.startForUploads("127.0.0.1", phone_test::freeUdpPortPair()));
    const std::string first(512, 'a'), last = "the end";

    RawClient client(server.port());
    client.writeRequest("up.bin");
    client.writeRequest("up.bin");
    ASSERT_TRUE(client.ack(0));
    client.data(1, first);
    ASSERT_TRUE(client.ack(1));

    RawClient other(server.port());
    other.writeRequest("other.bin");
    ASSERT_TRUE(other.ack(0));
    other.data(1, "other");
    ASSERT_TRUE(other.ack(1));

    client.data(2, last);
    ASSERT_TRUE(client.ack(2));
    client.writeRequest("up.bin");
    // Both repeats are judged when dropped, or answered by a second transfer.
    const std::string log = server.dir() + "/server.out";
    EXPECT_TRUE(phone_test::waitFor(
        [&] {
            client.drain();
            return client.otherTransfers() > 0 || phone_test::countOf(phone_test::readFile(log), "dropped") == 2;
        },
        10000))
        << phone_test::readFile(log);
    EXPECT_EQ(0, client.otherTransfers());
    EXPECT_EQ(first + last, phone_test::readFile(server.docRoot() + "/up.bin"));
    EXPECT_EQ("other", phone_test::readFile(server.docRoot() + "/other.bin"));
}

}  // namespace
