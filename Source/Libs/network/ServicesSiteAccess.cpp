#include "ServicesSiteAccess.h"

#include <mutex>

namespace
{
std::mutex& accessLock()
{
    static std::mutex lock;
    return lock;
}
ServicesSiteAccess* current = nullptr;
}

void ServicesSiteAccess::setInstance(ServicesSiteAccess* access)
{
    std::lock_guard<std::mutex> held(accessLock());
    current = access;
}

bool ServicesSiteAccess::use(const std::function<void(ServicesSiteAccess&)>& call)
{
    std::lock_guard<std::mutex> held(accessLock());
    if (current == nullptr)
        return false;
    call(*current);
    return true;
}
