/*
 * Turns "host:port" text into an IPv4 address and port, and sends and receives datagrams over a
 * connected UDP socket bounded by a deadline and a stop token. resolveUDPv4 splits the text and
 * uses an IPv4 literal directly; for a name it runs the system resolver on a detached thread and
 * waits in slices until an answer, the deadline or a stop. UDPSocket::connect makes and connects
 * the socket, and setDeadline sets the deadline and stop token that every later send and receive
 * checks. Receiving polls in waits of at most kWaitSlice, so a stop is seen within about 50 ms. A
 * move hands the descriptor over and leaves -1 behind, so only one object closes it.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quillmora::platform {
namespace {

// Longest single wait, so a stop request is noticed soon.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

// Uses the generic error category, so the text is the standard errno message.
std::string systemReason(int error) { return std::generic_category().message(error); }

struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
};

// Splits at the last colon: "example.org:53" gives host "example.org" and port 53, and "h:080"
// gives port 80. It rejects a missing colon, an empty host, a host holding ':', '[' or ']' (IPv6
// forms), and a port that is empty, longer than five characters, not all digits, 0, or above
// 65535, so "h:70000" fails.
Result<HostAndPort> splitEndpoint(std::string_view endpoint) {
    auto colon = endpoint.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return fail("endereço UDP sem host e porta: " + std::string(endpoint));
    std::string_view host = endpoint.substr(0, colon);
    std::string_view digits = endpoint.substr(colon + 1);
    if (host.find_first_of(":[]") != std::string_view::npos)
        return fail("endereço UDP não é IPv4: " + std::string(endpoint));
    unsigned port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || digits.size() > 5 || error != std::errc() || end != digits.data() + digits.size() ||
        port == 0 || port > 65535)
        return fail("porta UDP inválida: " + std::string(endpoint));
    return HostAndPort{std::string(host), static_cast<std::uint16_t>(port)};
}

std::optional<std::array<std::uint8_t, 4>> parseIPv4Literal(const std::string& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &address.s_addr, 4);
    return ip;
}

// One name lookup, shared with the thread that runs it, so the caller can stop
// waiting at its deadline while the system resolver finishes on its own.
struct Lookup {
    // Guards result, which the resolver thread writes once and the waiting caller reads.
    std::mutex mu;
    std::condition_variable done;
    std::optional<Result<std::array<std::uint8_t, 4>>> result;
};

// Asks only for IPv4 and returns the first IPv4 entry whose address is long enough. The list is
// freed by owner on every return after a successful call.
Result<std::array<std::uint8_t, 4>> lookUpName(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) return fail("nome não resolvido: " + host + ": " + ::gai_strerror(status));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof address);
        std::array<std::uint8_t, 4> ip{};
        std::memcpy(ip.data(), &address.sin_addr.s_addr, 4);
        return ip;
    }
    return fail("nome sem endereço IPv4: " + host);
}

// The thread holds a copy of host and its own shared_ptr, so it can outlive this call after a
// timeout; its late answer is then dropped with the last reference. A stored answer is taken even
// if the deadline passed while it arrived, because the loop tests result before the deadline. Each
// wait lasts at most kWaitSlice because the stop token only gets polled, and the loop also absorbs
// spurious wakeups.
Result<std::array<std::uint8_t, 4>> lookUpNameUntil(const std::string& host,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     const std::stop_token& stop) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        auto found = lookUpName(host);
        std::lock_guard lock(lookup->mu);
        lookup->result = std::move(found);
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mu);
    while (!lookup->result) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline || stop.stop_requested()) return fail("tempo esgotado ao resolver " + host);
        lookup->done.wait_until(lock, std::min(deadline, now + kWaitSlice));
    }
    return *lookup->result;
}

sockaddr_in toSockaddr(const UDPAddress& peer) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port);
    std::memcpy(&address.sin_addr.s_addr, peer.ip.data(), 4);
    return address;
}

}  // namespace

// A literal skips the lookup thread, so it resolves even after the deadline or a stop.
Result<UDPAddress> resolveUDPv4(std::string_view endpoint, std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop) {
    auto parts = splitEndpoint(endpoint);
    if (!parts) return std::unexpected(parts.error());
    if (auto literal = parseIPv4Literal(parts->host)) return UDPAddress{*literal, parts->port};
    auto ip = lookUpNameUntil(parts->host, deadline, stop);
    if (!ip) return std::unexpected(ip.error());
    return UDPAddress{*ip, parts->port};
}

// The socket object exists before ::connect, so a failed connect still closes the descriptor
// through its destructor. SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
Result<UDPSocket> UDPSocket::connect(const UDPAddress& peer) {
    int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return fail("não foi possível criar socket UDP: " + systemReason(errno));
    UDPSocket socket(descriptor);
    sockaddr_in address = toSockaddr(peer);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("não foi possível conectar socket UDP: " + systemReason(errno));
    return socket;
}

UDPSocket::UDPSocket(UDPSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      deadline_(other.deadline_),
      stop_(std::move(other.stop_)) {}

// Closes this object's own descriptor before taking the other one, and the self check keeps a
// self-move from closing it.
UDPSocket& UDPSocket::operator=(UDPSocket&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        deadline_ = other.deadline_;
        stop_ = std::move(other.stop_);
    }
    return *this;
}

UDPSocket::~UDPSocket() { close(); }

// Can be called more than once, because it always leaves -1 behind.
void UDPSocket::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

void UDPSocket::setDeadline(Clock::time_point deadline, std::stop_token stop) {
    deadline_ = deadline;
    stop_ = std::move(stop);
}

// The deadline is checked only before sending. MSG_NOSIGNAL makes a send to a closed peer fail
// with an error instead of raising SIGPIPE. A short write counts as a failure.
Result<void> UDPSocket::send(ByteView datagram) {
    if (Clock::now() >= deadline_ || stop_.stop_requested()) return fail("prazo UDP esgotado antes do envio");
    ssize_t sent = ::send(descriptor_, datagram.data(), datagram.size(), MSG_NOSIGNAL);
    if (sent < 0) return fail("falha ao enviar datagrama UDP: " + systemReason(errno));
    if (static_cast<std::size_t>(sent) != datagram.size()) return fail("datagrama UDP enviado pela metade");
    return {};
}

// The failure flag is true only for the deadline or a stop, and false for system errors. With 120
// ms left, the polls wait 50, 50 and then 20 ms before it reports the timeout.
std::expected<std::size_t, UDPReceiveFailure> UDPSocket::receive(std::span<std::uint8_t> buffer) {
    if (descriptor_ < 0) return std::unexpected(UDPReceiveFailure{false, Error(systemReason(EBADF))});
    while (true) {
        auto now = Clock::now();
        if (now >= deadline_ || stop_.stop_requested()) return std::unexpected(UDPReceiveFailure{true, Error()});
        // With 0.3 ms left, the ceiling gives 1 ms. Truncating would give 0 ms, so poll would
        // return at once and the loop would spin until the deadline.
        auto wait = std::min<Clock::duration>(deadline_ - now, kWaitSlice);
        // Round up so a wait never ends just short of the deadline and spins.
        int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        pollfd entry{descriptor_, POLLIN, 0};
        int ready = ::poll(&entry, 1, waitMs);
        if (ready < 0) {
            // An interrupted poll retries, and the deadline is checked again at the top of the
            // loop.
            if (errno == EINTR) continue;
            return std::unexpected(UDPReceiveFailure{false, Error(systemReason(errno))});
        }
        if (ready == 0) continue;
        // POLLNVAL means the descriptor is not open, which is reported like EBADF.
        if (entry.revents & POLLNVAL) return std::unexpected(UDPReceiveFailure{false, Error(systemReason(EBADF))});
        // MSG_DONTWAIT keeps recv from blocking if the readiness turns out to be spurious. An
        // empty datagram returns 0. A datagram longer than buffer fills the buffer, and its
        // surplus bytes are discarded.
        ssize_t got = ::recv(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return std::unexpected(UDPReceiveFailure{false, Error(systemReason(errno))});
    }
}

}  // namespace quillmora::platform
