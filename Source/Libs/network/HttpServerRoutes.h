#pragma once
// The small routing layer of the control server: routes by method and a regular expression
// that must match the whole request path (the query is not part of it), tried in the order
// they were added, then a default per method. Knows nothing of sockets.
#include <functional>
#include <regex>
#include <string>
#include <vector>

struct HttpServerRequest
{
    std::string method;
    std::string path;    // before the "?"
    std::string query;   // after the "?", still URL-encoded
    std::string body;
};

class HttpServerRoutes
{
public:
    // Fills `reply` with the exact bytes to send.
    using Handler = std::function<void(const HttpServerRequest&, std::string& reply)>;

    void add(const std::string& method, const std::string& pattern, Handler handler);
    void setDefault(const std::string& method, Handler handler);

    // False when neither a route nor a default exists for the request's method.
    bool dispatch(const HttpServerRequest& request, std::string& reply) const;

    // Splits a request target into path and query.
    static void splitTarget(const std::string& target, std::string& path, std::string& query);

private:
    struct Route
    {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes;
    std::vector<std::pair<std::string, Handler>> defaults;
};
