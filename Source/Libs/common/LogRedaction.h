#pragma once
// What the log must never show: the value of every key that begins with "pass" (any case),
// whether it stands in JSON ("pass_video": "x"), in a query or form ("?user=a&pass=x") or as a
// word of a message ("password=x"), and the password part of "scheme://user:password@host".
// Each becomes "***"; everything else is left as it is.
#include <string>
#include <string_view>

std::string redactSecretsForLog(std::string_view text);
