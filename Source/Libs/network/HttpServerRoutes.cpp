#include "HttpServerRoutes.h"

void HttpServerRoutes::add(const std::string& method, const std::string& pattern, Handler handler)
{
    routes.push_back({ method, std::regex(pattern, std::regex::ECMAScript), std::move(handler) });
}

void HttpServerRoutes::setDefault(const std::string& method, Handler handler)
{
    defaults.emplace_back(method, std::move(handler));
}

bool HttpServerRoutes::dispatch(const HttpServerRequest& request, std::string& reply) const
{
    for (const auto& route : routes)
        if (route.method == request.method && std::regex_match(request.path, route.pattern))
        {
            route.handler(request, reply);
            return true;
        }
    for (const auto& [method, handler] : defaults)
        if (method == request.method)
        {
            handler(request, reply);
            return true;
        }
    return false;
}

void HttpServerRoutes::splitTarget(const std::string& target, std::string& path, std::string& query)
{
    const auto mark = target.find('?');
    path = target.substr(0, mark);
    query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
}
