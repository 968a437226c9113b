/*
 * Looks up the machine's own host name and collects the IPv4 addresses it resolves to, in network
 * byte order; false means that a lookup failed or gave no address.
 */
#include "common/platform/Resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Platform {

bool GetOwnHostAddresses(std::vector<uint32_t>& addresses)
{
    addresses.clear();
    char name[256];
    if (gethostname(name, sizeof(name)) != 0)
        return false;
    // A truncated name may come back without a terminator.
    name[sizeof(name) - 1] = '\0';

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps an address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0)
        return false;
    for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addr == nullptr)
            continue;
        const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        addresses.push_back(sin->sin_addr.s_addr);
    }
    freeaddrinfo(result);
    return !addresses.empty();
}

}  // namespace Platform
