#ifndef QAX_COMMON_PLATFORM_RESOLVER_H
#define QAX_COMMON_PLATFORM_RESOLVER_H

#include <cstdint>
#include <vector>

namespace Platform {

// The IPv4 addresses (network byte order) that this computer's own name resolves to;
// false when the name cannot be read or does not resolve.
bool GetOwnHostAddresses(std::vector<uint32_t>& addresses);

}  // namespace Platform

#endif
